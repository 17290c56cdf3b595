// The QSO logger: the full-screen form of one contact (thirteen fields), the QSO entry
// each window keeps until it is written, the QSO log file it is appended to, and the
// hand-over to an external logging program (LOGGER). Owns the form's working copy and
// the mode-changed flag (one record, g_qso), and each window's QSO entry with its
// QSO-open flag.
#pragma once
#include <string>

#include "core/qso_record.h"

namespace qso {
constexpr int FIELDS = 13;
enum Field { CALLSIGN, FREQUENCY, DATE, TIME_ON, TIME_OFF, MODE, POWER, RPT_RCVD, RPT_SENT,
             QTH, NAME, QSL_INFO, COMMENTS };
// One field of the form: its width and where it sits (interior row and column of the
// form window). Its line in the QSO log file is QSO_LOG_LABELS' (core).
struct FieldSpec {
    int width;
    int row, col;
};
extern const FieldSpec FIELD_SPECS[FIELDS];
// The header line a QSO log file starts with, and the length of the header test.
constexpr const char* LOG_HEADER = QSO_LOG_HEADER;
constexpr int LOG_HEADER_LEN = QSO_LOG_HEADER_LEN;
// Results of save_qso_entry.
constexpr int SAVED = 0, CANNOT_WRITE = 1, NOT_A_LOG = 2, NO_NAME = 3;
// Answers of ask_use_external_logger.
constexpr int USE_LOGGER = 0, USE_FORM = 1, LOGGER_ABANDONED = -1;
} // namespace qso

struct QsoState {
    QsoRecord form;            // the form's working copy, kept for the whole run
    bool mode_changed = false; // host mode began or ended since the form last loaded
    // Normal mode: the entry last written, which the form still shows after writing; the
    // same entry left unchanged is not written a second time.
    QsoRecord written;
    bool have_written = false;
};
extern QsoState g_qso;
// Back to the state at program start (tests).
void reset_qso();

// Host mode began or ended: the form starts empty next time in normal mode.
void qso_mode_changed();
// ALT-G: the QSO form, or the external logging program of LOGGER.
void qso_logger();
// Append window n's QSO entry to a QSO log file the user names; a qso:: result.
int save_qso_entry(int n);
// The file-name prompt: the name typed, or empty when it was abandoned or left empty.
std::string ask_qso_file_name();
// The open-QSO-logs warning: 1 when the user answers y or Y (go on), else 0.
int confirm_open_qso_logs();
// With ASKLOGGER: USE_FORM (n or N), USE_LOGGER (any other key) or LOGGER_ABANDONED
// (ESC: ALT-G is abandoned, neither the form nor the program runs).
int ask_use_external_logger();

// An entry as the QSO log file holds it: the lines of its non-empty fields, then the
// two empty lines that end it.
std::string qso_entry_text(const QsoRecord& r);
// True when a file's first line marks it as a QSO log file.
bool is_qso_log_header(const std::string& first_line);

#include "qso/qso.h"

#include <algorithm>
#include <string>

#include "adif/adif.h"

#include "core/ascii.h"
#include "core/config.h"
#include "core/link.h"
#include "core/text.h"
#include "core/windows.h"
#include "dialogs/dialogs.h"
#include "display/statusbar.h"
#include "display/windows.h"
#include "platform/dos/clock.h"
#include "platform/dos/textfile.h"
#include "platform/kit/cp437.h"
#include "platform/kit/kit.h"
#include "shell/shell.h"
#include "sound/sound.h"

QsoState g_qso;

namespace qso {

const FieldSpec FIELD_SPECS[FIELDS] = {
    {20, 2, 17}, {20, 2, 40}, {20, 4, 16}, {10, 4, 39}, {10, 4, 52}, {10, 6, 13}, {10, 6, 26},
    {10, 6, 40}, {10, 6, 54}, {60, 8, 9},  {60, 10, 9}, {60, 12, 9}, {60, 14, 9},
};

} // namespace qso

namespace {

using namespace qso;

// The file-name prompt: 48 positions on screen, holding a name as long as a LOGFILE
// setting can be (the field scrolls sideways).
constexpr int NAME_FIELD_WIDTH = 48, NAME_FIELD_MAX = 79;
// The pop-up that tells a QSO log that could not be written, and how long it stays.
constexpr int FAIL_COL1 = 10, FAIL_ROW1 = 7, FAIL_COL2 = 61, FAIL_ROW2 = 11;
// The longest not-a-log message: its box (columns 38 - len / 2 to 42 + len / 2) then
// reaches column 79.
constexpr size_t NOT_A_LOG_LONGEST = 75;

// The form's label lines and help lines: interior row and text, each centred.
struct FormLine {
    int row;
    const char* text;
};
constexpr FormLine LABELS[] = {
    {1, "      CALLSIGN           FREQUENCY (MHz)   "},
    {3, "        DATE            TIME ON      TIME OFF "},
    {5, "   MODE        POWER        RPT RCVD      RPT SENT "},
    {7, "                            QTH                             "},
    {9, "                            NAME                            "},
    {11, "                          QSL INFO                          "},
    {13, "                          COMMENTS                          "},
};
constexpr FormLine HELP_LINES[] = {
    {17, "ALT-C clears all fields       CTRL-Y clears current field "},
    {18, "ALT-D inserts current date    ALT-T inserts current time  "},
    {19, "ALT-W inserts callsign of remote (if known to Quorrel)    "},
    {22, "Press ESC when you're done"},
};


// The notice that an entry unchanged since it was written is not written again.
constexpr const char* WRITTEN_ALREADY = " This QSO is in the log already: not written again ";
constexpr int WRITTEN_TICKS = 20;

bool same_entry(const QsoRecord& a, const QsoRecord& b) {
    for (int f = 0; f < FIELDS; ++f)
        if (a.field[f] != b.field[f]) return false;
    return true;
}

// Draw one field of the form: its positions in the fill character, its text over them.
void draw_field(KitWindow* form, int f, const std::string& text) {
    const FieldSpec& s = FIELD_SPECS[f];
    std::string cells(static_cast<size_t>(s.width), static_cast<char>(ENTRY_FILL));
    cells.replace(0, std::min(text.size(), cells.size()), text.substr(0, cells.size()));
    uint8_t saved = wn_attr(form);
    wn_set_attr(form, entry_attr());
    wn_put_cells(form, s.col, s.row, cells);
    wn_set_attr(form, saved);
}

KitWindow* open_form() {
    KitWindow* w = define_centred(0, 0, 79, 24, Border::double_line, entry_key_attr(),
                             attr_of(g_colors.menubdrfg, g_colors.menubdrbg));
    if (!w) return nullptr;
    wn_set_title(w, "< Quorrel QSO Logger >");
    wn_show(w);
    wn_clear(w);
    for (const FormLine& l : LABELS) wn_puts_center(w, l.row, l.text);
    for (int f = 0; f < FIELDS; ++f) draw_field(w, f, g_qso.form.field[f]);
    wn_set_attr(w, attr_of(g_colors.entrymsg, g_colors.entrybg));
    for (const FormLine& l : HELP_LINES) wn_puts_center(w, l.row, l.text);
    wn_set_attr(w, entry_key_attr());
    return w;
}

// What the form's keys do while a field is edited: the field being edited is ctx.
EntryKey form_key(void* ctx, int code, int scan, std::string& text, EntryEnd& end) {
    int f = *static_cast<int*>(ctx);
    if (code == ESC) {
        end = EntryEnd::pgdn;
        return EntryKey::end;
    }
    if (code != 0) return EntryKey::field;
    std::string insert;
    switch (scan) {
    case scan::ALT_C: end = EntryEnd::pgup; return EntryKey::end;
    // The station's log clock: UTC where the log is kept in UTC, else the local clock.
    case scan::ALT_D: insert = g_config.logutc ? date_text(clock_now_utc()) : date_text(); break;
    case scan::ALT_T: insert = g_config.logutc ? time_text(clock_now_utc()) : time_text(); break;
    case scan::ALT_W: {
        // The callsign came from the line: only its printable characters reach the form
        // (and so the log file).
        const StreamWindow& w = g_wt.w[g_wt.current];
        if (w.has(wflag::CONNECTED))
            for (const char* p = w.callsign; *p; ++p)
                if (*p >= 0x20 && *p < 0x7F) insert += *p;
        break;
    }
    default: return EntryKey::field;
    }
    // A text that does not fit is refused rather than cut short.
    if (static_cast<int>(insert.size()) > FIELD_SPECS[f].width) {
        beep();
        return EntryKey::ignore;
    }
    text = insert;
    return EntryKey::replace;
}

// Load the form's fields for the current window (see qso_logger).
void load_form() {
    const StreamWindow& w = g_wt.w[g_wt.current];
    bool open = w.has(wflag::QSO_OPEN);
    for (int f = 0; f < FIELDS; ++f) {
        std::string& field = g_qso.form.field[f];
        if (g_link.host_mode) {
            field.clear();
            if (open) field = w.qso.field[f];
        } else if (g_qso.mode_changed) {
            field.clear();
        }
    }
    if (g_link.host_mode && !open) clear_qso_entry(g_wt.current);
    g_qso.mode_changed = false;
}

// Run the form until the user is done with it.
void edit_form(KitWindow* form) {
    int f = CALLSIGN;
    EntryOptions options;
    options.first_key_replaces = true;
    options.on_key = form_key;
    options.ctx = &f;
    for (;;) {
        const FieldSpec& s = FIELD_SPECS[f];
        // A full field moves on to the next, but the last one does not end the form: the
        // typing that runs on past it is not taken for the end of the entry.
        options.end_when_full = f != COMMENTS;
        std::string& text = g_qso.form.field[f];
        EntryEnd end = wn_entry(form, s.col, s.row, s.width, s.width, Picture::any, entry_attr(), text,
                                options);
        switch (end) {
        case EntryEnd::enter:
            if (f == COMMENTS) return;
            ++f;
            break;
        case EntryEnd::down: f = (f + 1) % FIELDS; break;
        case EntryEnd::up: f = (f + FIELDS - 1) % FIELDS; break;
        case EntryEnd::pgdn:
        case EntryEnd::esc: return;
        case EntryEnd::pgup:
            for (int k = 0; k < FIELDS; ++k) {
                g_qso.form.field[k].clear();
                draw_field(form, k, {});
            }
            f = CALLSIGN;
            break;
        case EntryEnd::tab: break;
        }
    }
}

} // namespace

void reset_qso() { g_qso = QsoState{}; }

void qso_mode_changed() {
    g_qso.mode_changed = true;
    g_qso.have_written = false;
}

std::string qso_entry_text(const QsoRecord& r) {
    std::string out;
    for (int f = 0; f < FIELDS; ++f) {
        if (r.field[f].empty()) continue;
        // Up to a NUL, as the C text of the field would end.
        out += std::string(QSO_LOG_LABELS[f]) + ": " + r.field[f].c_str() + "\n";
    }
    return out + "\n\n";
}

bool is_qso_log_header(const std::string& first_line) {
    return first_line.compare(0, LOG_HEADER_LEN, LOG_HEADER) == 0;
}

int confirm_open_qso_logs() {
    KitWindow* w = popup_open(20, 7, 60, 11, popup_attr());
    for (int i = 0; i < 3; ++i) beep();
    if (w) {
        wn_puts_at(w, 0, 0, " WARNING:  YOU HAVE QSO LOGS OPEN!!!");
        wn_puts_at(w, 0, 1, " You might want to save them first....");
        wn_puts_at(w, 0, 2, " Do you REALLY want to do this? [y/N]");
    }
    int key = popup_key();
    if (w) popup_close(w);
    return key == 'y' || key == 'Y' ? 1 : 0;
}

int ask_use_external_logger() {
    int key = ask_question(20, 7, 60, 11,
                           {" Do you want to use the external log", " program you have identified?  [Y/n]"});
    if (key == ESC) return LOGGER_ABANDONED;
    return key == 'n' || key == 'N' ? USE_FORM : USE_LOGGER;
}

std::string ask_qso_file_name() {
    // The name is what is typed once the prompt is there: keys that ran on from the
    // form are not it. They go before the prompt is drawn, so that no key typed at the
    // prompt is lost.
    kbd_flush();
    KitWindow* w = popup_open(14, 7, 67, 12, entry_key_attr());
    if (!w) return {};
    wn_puts_at(w, 0, 0, "   Please enter the filename now, or if you're");
    wn_puts_at(w, 0, 1, "   not through with this entry, just press ESC ");
    wn_puts_at(w, 0, 2, " ");
    std::string name = g_config.logfile;
    // File names keep their case.
    EntryEnd end = wn_file_entry(w, 1, 2, NAME_FIELD_WIDTH, NAME_FIELD_MAX, entry_attr(), name);
    popup_close(w);
    if (end != EntryEnd::enter) return {};
    return name;
}

namespace {

// The entry could not be written to a file (a full disk, a folder without write
// permission, ...): what was not written, the name and the system's reason, up until a
// key while the program goes on.
void tell_write_failure(const char* what, const std::string& name, int error) {
    KitWindow* pop = popup_open(FAIL_COL1, FAIL_ROW1, FAIL_COL2, FAIL_ROW2);
    if (!pop) return;
    wn_puts_at(pop, 0, 0, what);
    // Each on a row of its own: cut to the pop-up's width.
    const size_t room = static_cast<size_t>(FAIL_COL2 - FAIL_COL1 - 2);
    wn_puts_at(pop, 0, 1, " " + shorten_middle(cp437_glyphs_of_utf8(name), room - 1));
    wn_puts_at(pop, 0, 2, (" " + tf_error_text(error)).substr(0, room));
    kit_notice(pop, 0);
}

// ADIFLOG: the entry just written to the QSO log goes to the ADIF file too, as one
// record, its times in UTC. A failure is told; the entry is in the QSO log all the same.
void append_to_adif_log(const QsoRecord& entry) {
    if (g_config.adiflog.empty()) return;
    const AdifTimes times = g_config.logutc ? AdifTimes::utc : AdifTimes::local;
    if (const int error = adif_append_entry(tf_user_path(g_config.adiflog), entry, adif_station_call(),
                                            clock_now_utc(), times))
        tell_write_failure(" ERROR WRITING ADIF LOG:", g_config.adiflog, error);
}

} // namespace

int save_qso_entry(int n) {
    std::string name = ask_qso_file_name();
    if (name.empty()) return NO_NAME;

    bool exists = false;
    std::string first;
    TextFile f;
    // A name that cannot be read without waiting (a FIFO) counts as a file that cannot
    // be opened; writing to it then fails too.
    std::string reason;
    if (tf_open_read(f, tf_user_path(name), -1, reason) == ReadOpen::opened) {
        exists = true;
        tf_gets(f, first);
        tf_close(f);
        if (!first.empty() && first.back() == '\n') first.pop_back();
    }
    if (exists && !is_qso_log_header(first)) {
        // The box keeps to the screen: a long name loses its middle.
        const std::string before = "File ", after = " is NOT a Quorrel log!";
        std::string msg = before + shorten_middle(cp437_glyphs_of_utf8(name), NOT_A_LOG_LONGEST - before.size() - after.size()) + after;
        int len = std::max(static_cast<int>(msg.size()), 33);
        KitWindow* w = popup_open(38 - len / 2, 7, 42 + len / 2, 11, popup_attr());
        if (w) {
            wn_puts_center(w, 0, "WARNING!!!");
            wn_puts_center(w, 1, msg);
            wn_puts_center(w, 2, "Use anyways? [y/N]");
        }
        int key = popup_key();
        if (w) popup_close(w);
        if (key != 'y' && key != 'Y') return NOT_A_LOG;
    }

    std::string record = exists ? std::string() : std::string(LOG_HEADER) + "\n";
    record += qso_entry_text(g_wt.w[n].qso);
    if (const int error = tf_write_record(tf_user_path(name), record, exists ? RecordMode::append : RecordMode::create)) {
        // The entry stays open.
        tell_write_failure(" ERROR WRITING QSO LOG:", name, error);
        return CANNOT_WRITE;
    }
    append_to_adif_log(g_wt.w[n].qso);
    return SAVED;
}

void qso_logger() {
    if (!g_config.logger.empty()) {
        const int use = g_config.asklogger ? ask_use_external_logger() : USE_LOGGER;
        if (use == LOGGER_ABANDONED) return;
        if (use == USE_LOGGER) {
            run_command(g_config.logger, AfterCommand::redraw_at_once);
            return;
        }
    }

    load_form();
    KitWindow* form = open_form();
    if (!form) {
        beep();
        return;
    }
    edit_form(form);
    wn_close(form);

    const int cur = g_wt.current;
    const StreamWindow& w = g_wt.w[cur];
    int changed = 0;
    bool all_empty = true;
    for (int f = 0; f < FIELDS; ++f) {
        const std::string& text = g_qso.form.field[f];
        if (w.qso.field[f] != text) ++changed;
        if (!text.empty()) all_empty = false;
    }
    set_qso_entry(cur, g_qso.form);
    if (changed > 0) set_qso_open(cur, true);
    if (all_empty) {
        clear_qso_entry(cur);
        return;
    }
    // In normal mode the form keeps what was written: left as it was, it is the same QSO
    // and goes into no file a second time.
    if (!g_link.host_mode && g_qso.have_written && same_entry(g_qso.form, g_qso.written)) {
        clear_qso_entry(cur);
        const int half = static_cast<int>(std::char_traits<char>::length(WRITTEN_ALREADY)) / 2 + 1;
        timed_notice(40 - half - 1, 7, 40 + half, 9, {WRITTEN_ALREADY}, WRITTEN_TICKS);
        return;
    }
    if (!w.has(wflag::QSO_OPEN)) return;
    // Unless it was written, the entry stays open for another file: a file that is no
    // QSO log, declined, loses nothing.
    if (save_qso_entry(cur) != SAVED) return;
    if (!g_link.host_mode) {
        g_qso.written = g_qso.form;
        g_qso.have_written = true;
    }
    clear_qso_entry(cur);
}

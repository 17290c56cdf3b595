// The QSO logger: the entry form of one QSO, the QSO log file and the external logger.
#pragma once
#include <string>

struct QsoRecord {
    std::string field[13];
};

struct QsoState {
    bool mode_changed = false;
};
extern QsoState g_qso;

void clear_qso_entry(int n);
// 1 when the user answers y or Y to the open-QSO-logs warning.
int confirm_open_qso_logs();
void qso_log();   // ALT-G

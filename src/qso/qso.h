// The QSO logger: the entry form of one QSO, the QSO log file and the external logger.
#pragma once
#include <string>

#include "core/qso_record.h"
#include "display/windows.h"

struct QsoState {
    bool mode_changed = false;
};
extern QsoState g_qso;

// Back to the start (tests).
void reset_qso();
// 1 when the user answers y or Y to the open-QSO-logs warning.
int confirm_open_qso_logs();
void qso_log();   // ALT-G

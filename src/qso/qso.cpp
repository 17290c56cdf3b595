#include "qso/qso.h"

#include "display/windows.h"
#include "sound/sound.h"

QsoState g_qso;

void reset_qso() { g_qso = QsoState{}; }

// The QSO logger arrives with its own issue; until then its question agrees.
int confirm_open_qso_logs() { return 1; }
void qso_log() { beep(); }

#include "qso/qso.h"

#include "display/windows.h"
#include "sound/sound.h"

QsoState g_qso;

void clear_qso_entry(int n) {
    for (std::string& f : g_wt.w[n].qso.field) f.clear();
    g_wt.w[n].set(wflag::QSO_OPEN, false);
}

// The QSO logger arrives with its own issue; until then its question agrees.
int confirm_open_qso_logs() { return 1; }
void qso_log() { beep(); }

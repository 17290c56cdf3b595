// The program-wide state of start-up, shutdown and the main loop.
#include "app/app.h"

AppState g_app;

void reset_app_state() { g_app = AppState{}; }

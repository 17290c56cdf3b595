#include "core/windows.h"

WindowTable g_wt;

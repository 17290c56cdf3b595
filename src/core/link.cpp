#include "core/link.h"

LinkState g_link;

#include "core/config.h"

Config g_config;
ColorScheme g_colors;

void reset_config() {
    g_config = Config{};
    g_colors = ColorScheme{};
}

#include "app/config.h"

#include <cstdlib>

void reset_config() {}
void setdefaults() {}
int read_config_text(const std::string& path, std::string& out) { return {}; }
int set_color(const std::string& target, const std::string& color) { return {}; }
Config g_config;
ColorScheme g_colors;

#include "host/status.h"

#include <cstdlib>

void parse_connect_status(int w, const char* text, int bell) {}
void parse_amtor_status(int w, const char* text, int bell) {}
int parse_cw_speed(const char* text) { return {}; }
int log_connect(int w, const std::string& name, int incoming, int connect, int amtor) { return {}; }
void connect_popup(const std::string& callsign, int w) {}

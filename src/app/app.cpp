#include "app/app.h"

#include <cstdlib>

int quorrel_main(int argc, char** argv) { return {}; }
void parse_switches(int argc, char** argv) {}
bool advisory_due(int year, int month) { return false; }
void trace_pause(const std::string& text) {}
void trace_popup_columns(const std::string& text, int& col1, int& col2) {}
void title_screen() {}
void break_handler() {}
void exit_program() {}
int wait_transmit_drain() { return {}; }
[[noreturn]] void end_program(int code) { std::abort(); }
void iowatch_turn() {}
[[noreturn]] void iowatch() { std::abort(); }
void dispatch_extended(int scan_code) {}
int wait_key() { return {}; }
void set_kam_time() {}
AppState g_app;

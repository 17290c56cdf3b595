#include "platform/dos/process.h"

#include <cstdlib>

std::string command_processor() { return {}; }
int run_command_processor(const std::string& command_line) { return {}; }
long long free_memory_bytes() { return {}; }

#include "host/typing.h"

#include <cstdlib>

void type_key(int key) {}
void send_amtor_command(std::string_view line) {}
TypingState g_typing;

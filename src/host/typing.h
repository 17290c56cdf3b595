// Typing: the one input line below the windows, sent as a whole line when it ends,
// with the '|' and '~' stream selection and the AMTOR commands.
#pragma once
#include <string>
#include <string_view>

struct TypingState {
    std::string line; // at most 78 characters
};
extern TypingState g_typing;

constexpr int INPUT_LINE_MAX = 78;

void type_key(int key);
void send_amtor_command(std::string_view line);

// Inside the function-key module: the word splitter of the KEY lines and the
// @-commands, and the hooked call upward.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The words of a text split at white space (space, tab, CR, LF, VT, FF), at most `most`.
std::vector<std::string> words_of(std::string_view text, size_t most);

// Set the KAM's clock through the installed hook.
void fkeys_set_kam_time();

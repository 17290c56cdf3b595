// The forty function keys: their table, the key file quorrel.key, their execution
// and their editor.
#pragma once
#include <string>

// split_at, core's.
#include "core/text.h"

constexpr int FKEY_PLAIN = 0, FKEY_ALT = 1, FKEY_CTRL = 2, FKEY_SHIFT = 3;

struct FunctionKeyTable {
    std::string text[4][10]; // at most 79 characters each
};
extern FunctionKeyTable g_fkeys;

void load_key_file(const std::string& path);
// Run function key 1-10 of a group.
void execute_function_key(int group, int key);
void fkey_editor();

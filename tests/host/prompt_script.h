// Playing the user at the program's prompts on the headless screen: whenever the program
// waits for a key and none is queued, the next step of the script notes the screen as it
// is and types its keys. With no steps left, the wait reads ESC as usual.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "platform/kit/kit.h"

namespace prompt {

// One key: an ASCII code, or an extended key's scan code.
struct Key {
    int code;  // ASCII code, or 0 for an extended key
    int scan;
};
inline Key ext(int scan) { return {0, scan}; }
inline std::vector<Key> text(const std::string& s) {
    std::vector<Key> keys;
    for (char c : s) keys.push_back({static_cast<uint8_t>(c), 0});
    return keys;
}
inline std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
inline std::vector<Key> operator+(std::vector<Key> a, Key k) {
    a.push_back(k);
    return a;
}
inline std::vector<Key> operator+(std::vector<Key> a, const char* s) { return a + text(s); }
inline std::vector<Key> operator+(Key a, Key b) { return {a, b}; }
inline std::vector<Key> operator+(const std::string& s, Key k) { return text(s) + k; }
inline std::vector<Key> operator+(Key k, const std::string& s) { return std::vector<Key>{k} + text(s); }
inline std::vector<Key> operator+(Key k, const char* s) { return std::vector<Key>{k} + text(s); }

inline void push(const std::vector<Key>& keys) {
    for (const Key& k : keys) {
        if (k.code == 0) kbd_push_ext(k.scan);
        else kbd_push(k.code);
    }
}

struct Script {
    std::deque<std::vector<Key>> steps;
    std::vector<std::string> screens; // the screen at each step, 25 rows of 80 cells
    std::vector<std::vector<uint8_t>> attrs; // and its attributes, row by row
};
inline Script& script() {
    static Script s;
    return s;
}

inline void on_idle() {
    Script& s = script();
    if (s.steps.empty()) return;
    s.screens.push_back(screen_text());
    std::vector<uint8_t> a;
    for (int r = 0; r < SCREEN_ROWS; ++r)
        for (int c = 0; c < SCREEN_COLS; ++c) a.push_back(screen_attr(c, r));
    s.attrs.push_back(a);
    std::vector<Key> keys = s.steps.front();
    s.steps.pop_front();
    push(keys);
}

// Start a script: each step's keys are typed at the next wait with nothing queued.
inline void play(std::deque<std::vector<Key>> steps) {
    script() = Script{};
    script().steps = std::move(steps);
    kit_set_idle(on_idle);
}
inline void stop() {
    kit_set_idle(nullptr);
    script() = Script{};
}

// A row of the screen seen at a step, or a span of it.
inline std::string seen_row(size_t step, int row) {
    const std::string& s = script().screens.at(step);
    return s.substr(static_cast<size_t>(row) * (SCREEN_COLS + 1), SCREEN_COLS);
}
inline std::string seen(size_t step, int col, int row, int len) {
    return seen_row(step, row).substr(static_cast<size_t>(col), static_cast<size_t>(len));
}
inline uint8_t seen_attr(size_t step, int col, int row) {
    return script().attrs.at(step).at(static_cast<size_t>(row * SCREEN_COLS + col));
}
inline size_t steps_seen() { return script().screens.size(); }

} // namespace prompt

// A small terminal emulator for tests: it replays what a program wrote to a terminal
// (UTF-8 text, the cursor, scroll-region, erase and rendition sequences that xterm and
// tmux understand) into a grid of cells, erasing and scrolling in the current background
// colour or in the terminal's own colours, as the terminal does with or without
// back-colour erase. A sequence it does not know is noted as an error, so a test
// cannot pass on output it did not understand.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

struct VtCell {
    char32_t ch = U' ';
    int fg = -1, bg = -1; // colour numbers 0-255, -1 the terminal's own
    bool bold = false, reverse = false;
    bool operator==(const VtCell&) const = default;
};

class VtScreen {
public:
    VtScreen(int cols, int rows, bool bce) : cols_(cols), rows_(rows), bce_(bce), bottom_(rows - 1) {
        cells_.assign(static_cast<size_t>(cols * rows), VtCell{});
    }

    void feed(const std::string& bytes) {
        for (char b : bytes) byte(static_cast<unsigned char>(b));
    }

    const VtCell& at(int col, int row) const { return cells_[static_cast<size_t>(row * cols_ + col)]; }
    const std::vector<std::string>& errors() const { return errors_; }
    int cursor_col() const { return col_; }
    int cursor_row() const { return row_; }

private:
    int cols_, rows_;
    bool bce_;
    std::vector<VtCell> cells_;
    int row_ = 0, col_ = 0;
    bool wrap_next_ = false;
    int top_ = 0, bottom_;
    VtCell pen_;
    int saved_row_ = 0, saved_col_ = 0;
    enum class State { ground, esc, csi, charset, osc } state_ = State::ground;
    std::string params_;
    char32_t utf8_ = 0;
    int utf8_left_ = 0;
    std::vector<std::string> errors_;

    VtCell& cell(int col, int row) { return cells_[static_cast<size_t>(row * cols_ + col)]; }

    // A blank as erasing and scrolling leave it.
    VtCell blank() const {
        VtCell c;
        if (bce_) c.bg = pen_.bg;
        return c;
    }

    void error(const std::string& what) {
        if (errors_.size() < 20) errors_.push_back(what);
    }

    void byte(unsigned char b) {
        switch (state_) {
        case State::ground: ground(b); return;
        case State::esc: escape(b); return;
        case State::charset: state_ = State::ground; return; // ESC ( B and the like
        case State::osc:
            if (b == 7 || b == 0x9C) state_ = State::ground;
            if (b == 0x1B) state_ = State::esc; // ESC \ ends it
            return;
        case State::csi:
            if (b >= 0x40 && b <= 0x7E) {
                state_ = State::ground;
                csi(static_cast<char>(b));
            } else {
                params_.push_back(static_cast<char>(b));
            }
            return;
        }
    }

    void ground(unsigned char b) {
        if (utf8_left_ > 0) {
            if ((b & 0xC0) != 0x80) {
                error("broken UTF-8");
                utf8_left_ = 0;
            } else {
                utf8_ = (utf8_ << 6) | (b & 0x3F);
                if (--utf8_left_ == 0) print(utf8_);
                return;
            }
        }
        if (b >= 0xF0) { utf8_ = b & 0x07; utf8_left_ = 3; return; }
        if (b >= 0xE0) { utf8_ = b & 0x0F; utf8_left_ = 2; return; }
        if (b >= 0xC0) { utf8_ = b & 0x1F; utf8_left_ = 1; return; }
        if (b >= 0x80) { error("stray UTF-8 continuation"); return; }
        switch (b) {
        case 0x1B: state_ = State::esc; return;
        case '\r': col_ = 0; wrap_next_ = false; return;
        case '\n': line_feed(); return;
        case '\b': if (col_ > 0) --col_; wrap_next_ = false; return;
        case 7: case 0x0E: case 0x0F: return;
        default:
            if (b < 0x20) { error("control " + std::to_string(b)); return; }
            print(b);
        }
    }

    void escape(unsigned char b) {
        state_ = State::ground;
        switch (b) {
        case '[': state_ = State::csi; params_.clear(); return;
        case '(': case ')': case '*': case '+': state_ = State::charset; return;
        case ']': state_ = State::osc; return;
        case '=': case '>': case '\\': return;
        case '7': saved_row_ = row_; saved_col_ = col_; return;
        case '8': row_ = saved_row_; col_ = saved_col_; wrap_next_ = false; return;
        case 'D': line_feed(); return;
        case 'E': col_ = 0; line_feed(); return;
        case 'M': reverse_index(); return;
        default: error(std::string("ESC ") + static_cast<char>(b));
        }
    }

    std::vector<int> numbers(bool& priv) const {
        std::vector<int> out;
        std::string p = params_;
        priv = !p.empty() && (p[0] == '?' || p[0] == '>' || p[0] == '=');
        if (priv) p.erase(0, 1);
        int v = -1;
        for (char c : p) {
            if (c >= '0' && c <= '9') {
                v = (v < 0 ? 0 : v * 10) + (c - '0');
            } else if (c == ';' || c == ':') {
                out.push_back(v);
                v = -1;
            }
        }
        out.push_back(v);
        return out;
    }

    static int arg(const std::vector<int>& a, size_t i, int fallback) {
        return i < a.size() && a[i] >= 0 ? a[i] : fallback;
    }

    void csi(char final) {
        bool priv = false;
        std::vector<int> a = numbers(priv);
        if (priv) {
            if (final == 'h' || final == 'l' || final == 'c' || final == 'n') return; // modes, reports
            error("CSI ? " + params_ + final);
            return;
        }
        int n = arg(a, 0, 1);
        if (final == 'h' || final == 'l') { // modes: only insert mode changes printing
            if (final == 'h' && arg(a, 0, 0) == 4) error("insert mode");
            return;
        }
        switch (final) {
        case 'H': case 'f': go(arg(a, 1, 1) - 1, arg(a, 0, 1) - 1); return;
        case 'A': go(col_, std::max(row_ - n, 0)); return;
        case 'B': go(col_, std::min(row_ + n, rows_ - 1)); return;
        case 'C': go(std::min(col_ + n, cols_ - 1), row_); return;
        case 'D': go(std::max(col_ - n, 0), row_); return;
        case 'G': case '`': go(n - 1, row_); return;
        case 'd': go(col_, n - 1); return;
        case 'm': sgr(a); return;
        case 'r':
            top_ = arg(a, 0, 1) - 1;
            bottom_ = arg(a, 1, rows_) - 1;
            go(0, 0);
            return;
        case 'S': for (int i = 0; i < n; ++i) scroll_up(); return;
        case 'T': for (int i = 0; i < n; ++i) scroll_down(); return;
        case 'X':
            for (int c = col_; c < std::min(cols_, col_ + n); ++c) cell(c, row_) = blank();
            wrap_next_ = false;
            return;
        case 'K': erase_line(arg(a, 0, 0)); return;
        case 'J': erase_display(arg(a, 0, 0)); return;
        case 't': return; // window operations
        default: error("CSI " + params_ + final);
        }
    }

    void sgr(const std::vector<int>& a) {
        for (size_t i = 0; i < a.size(); ++i) {
            int v = a[i] < 0 ? 0 : a[i];
            if (v == 0) { pen_ = VtCell{}; }
            else if (v == 1) pen_.bold = true;
            else if (v == 7) pen_.reverse = true;
            else if (v == 22) pen_.bold = false;
            else if (v == 27) pen_.reverse = false;
            else if (v >= 30 && v <= 37) pen_.fg = v - 30;
            else if (v == 39) pen_.fg = -1;
            else if (v >= 40 && v <= 47) pen_.bg = v - 40;
            else if (v == 49) pen_.bg = -1;
            else if (v >= 90 && v <= 97) pen_.fg = v - 90 + 8;
            else if (v >= 100 && v <= 107) pen_.bg = v - 100 + 8;
            else if ((v == 38 || v == 48) && i + 2 < a.size() && a[i + 1] == 5) {
                (v == 38 ? pen_.fg : pen_.bg) = a[i + 2];
                i += 2;
            } else {
                error("SGR " + std::to_string(v));
            }
        }
    }

    void go(int col, int row) {
        col_ = std::clamp(col, 0, cols_ - 1);
        row_ = std::clamp(row, 0, rows_ - 1);
        wrap_next_ = false;
    }

    void print(char32_t ch) {
        if (wrap_next_) {
            col_ = 0;
            line_feed();
        }
        VtCell c = pen_;
        c.ch = ch;
        cell(col_, row_) = c;
        if (col_ == cols_ - 1) wrap_next_ = true;
        else ++col_;
    }

    void line_feed() {
        wrap_next_ = false;
        if (row_ == bottom_) scroll_up();
        else if (row_ < rows_ - 1) ++row_;
    }

    void reverse_index() {
        wrap_next_ = false;
        if (row_ == top_) scroll_down();
        else if (row_ > 0) --row_;
    }

    void scroll_up() {
        for (int r = top_; r < bottom_; ++r)
            for (int c = 0; c < cols_; ++c) cell(c, r) = cell(c, r + 1);
        for (int c = 0; c < cols_; ++c) cell(c, bottom_) = blank();
    }

    void scroll_down() {
        for (int r = bottom_; r > top_; --r)
            for (int c = 0; c < cols_; ++c) cell(c, r) = cell(c, r - 1);
        for (int c = 0; c < cols_; ++c) cell(c, top_) = blank();
    }

    void erase_line(int how) {
        int from = how == 0 ? col_ : 0, to = how == 1 ? col_ : cols_ - 1;
        for (int c = from; c <= to; ++c) cell(c, row_) = blank();
    }

    void erase_display(int how) {
        if (how == 2 || how == 3) {
            for (auto& c : cells_) c = blank();
            return;
        }
        erase_line(how);
        if (how == 0)
            for (int r = row_ + 1; r < rows_; ++r)
                for (int c = 0; c < cols_; ++c) cell(c, r) = blank();
        else
            for (int r = 0; r < row_; ++r)
                for (int c = 0; c < cols_; ++c) cell(c, r) = blank();
    }
};

#include "scripted_line.h"

#include <chrono>

#include "platform/pc/io.h"

namespace {
uint64_t now_ns() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}
} // namespace

ScriptedLine::ScriptedLine() : start_ns_(now_ns()) {}

uint64_t ScriptedLine::elapsed_ms() const { return (now_ns() - start_ns_) / 1000000; }

void ScriptedLine::feed(std::string_view bytes, uint8_t errors) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        for (char c : bytes) input_.push_back({static_cast<uint8_t>(c), errors});
    }
    pc_wake();
}

void ScriptedLine::feed_char(uint8_t byte, uint8_t errors) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        input_.push_back({byte, errors});
    }
    pc_wake();
}

void ScriptedLine::set_modem(uint8_t lines) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        lines_ = lines & 0xF0;
    }
    pc_wake();
}

void ScriptedLine::add_cue(Cue c) {
    bool timed = c.timed;
    {
        std::lock_guard<std::mutex> g(mutex_);
        cues_.push_back(std::move(c));
        if (!timed) fire_due_cues();
    }
    if (timed) pc_wake();
}

namespace {
std::vector<RxChar> chars_of(std::string_view bytes, uint8_t errors) {
    std::vector<RxChar> chars;
    for (char ch : bytes) chars.push_back({static_cast<uint8_t>(ch), errors});
    return chars;
}
} // namespace

void ScriptedLine::modem_after_sent(size_t after_sent, uint8_t lines) {
    Cue c;
    c.after_sent = after_sent;
    c.modem = true;
    c.lines = lines;
    add_cue(std::move(c));
}

void ScriptedLine::feed_at_ms(uint64_t ms, std::string_view bytes, uint8_t errors) {
    Cue c;
    c.timed = true;
    c.at_ms = ms;
    c.chars = chars_of(bytes, errors);
    add_cue(std::move(c));
}

void ScriptedLine::modem_at_ms(uint64_t ms, uint8_t lines) {
    Cue c;
    c.timed = true;
    c.at_ms = ms;
    c.modem = true;
    c.lines = lines;
    add_cue(std::move(c));
}

void ScriptedLine::set_accept(long n) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        accept_ = n;
    }
    pc_wake();
}

void ScriptedLine::hang_up() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        lost_ = true;
    }
    pc_wake();
}

bool ScriptedLine::lost() const {
    std::lock_guard<std::mutex> g(mutex_);
    return lost_;
}

void ScriptedLine::apply(const Cue& c) {
    if (c.modem) {
        lines_ = c.lines & 0xF0;
    } else {
        for (const RxChar& ch : c.chars) input_.push_back(ch);
    }
}

void ScriptedLine::fire_due_cues() {
    uint64_t now = elapsed_ms();
    for (size_t i = 0; i < cues_.size();) {
        const Cue& c = cues_[i];
        bool due = c.timed ? now >= c.at_ms : sent_.size() >= c.after_sent;
        if (due) {
            apply(c);
            cues_.erase(cues_.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}

int ScriptedLine::read(RxChar* out, int max) {
    std::lock_guard<std::mutex> g(mutex_);
    fire_due_cues();
    int n = 0;
    while (n < max && !input_.empty()) {
        out[n++] = input_.front();
        input_.pop_front();
    }
    return n;
}

bool ScriptedLine::write(uint8_t byte) {
    std::lock_guard<std::mutex> g(mutex_);
    if (accept_ == 0) return false;
    if (accept_ > 0) --accept_;
    sent_.push_back({byte, elapsed_ms()});
    fire_due_cues();
    return true;
}

uint8_t ScriptedLine::modem_lines() {
    std::lock_guard<std::mutex> g(mutex_);
    fire_due_cues();
    return lines_;
}

void ScriptedLine::set_control(bool dtr, bool rts) {
    std::lock_guard<std::mutex> g(mutex_);
    dtr_ = dtr;
    rts_ = rts;
    ++control_changes_;
}

void ScriptedLine::set_format(long bps, int data_bits, char parity, int stop_bits) {
    std::lock_guard<std::mutex> g(mutex_);
    format_ = {bps, data_bits, parity, stop_bits};
    ++format_changes_;
}

void ScriptedLine::set_break(bool on) {
    std::lock_guard<std::mutex> g(mutex_);
    break_ = on;
}

int ScriptedLine::wake_in_ms() const {
    std::lock_guard<std::mutex> g(mutex_);
    uint64_t now = elapsed_ms();
    int best = -1;
    for (const Cue& c : cues_) {
        if (!c.timed) continue;
        int d = c.at_ms > now ? static_cast<int>(c.at_ms - now) : 0;
        if (best < 0 || d < best) best = d;
    }
    return best;
}

std::vector<ScriptedLine::Sent> ScriptedLine::sent() const {
    std::lock_guard<std::mutex> g(mutex_);
    return sent_;
}

std::string ScriptedLine::sent_text() const {
    std::lock_guard<std::mutex> g(mutex_);
    std::string s;
    for (const Sent& b : sent_) s.push_back(static_cast<char>(b.byte));
    return s;
}

size_t ScriptedLine::sent_count() const {
    std::lock_guard<std::mutex> g(mutex_);
    return sent_.size();
}

size_t ScriptedLine::input_waiting() const {
    std::lock_guard<std::mutex> g(mutex_);
    return input_.size();
}

bool ScriptedLine::dtr() const {
    std::lock_guard<std::mutex> g(mutex_);
    return dtr_;
}

bool ScriptedLine::rts() const {
    std::lock_guard<std::mutex> g(mutex_);
    return rts_;
}

bool ScriptedLine::break_on() const {
    std::lock_guard<std::mutex> g(mutex_);
    return break_;
}

ScriptedLine::Format ScriptedLine::format() const {
    std::lock_guard<std::mutex> g(mutex_);
    return format_;
}

int ScriptedLine::format_changes() const {
    std::lock_guard<std::mutex> g(mutex_);
    return format_changes_;
}

int ScriptedLine::control_changes() const {
    std::lock_guard<std::mutex> g(mutex_);
    return control_changes_;
}

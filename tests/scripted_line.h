// A scripted line for tests: received characters (with line errors) and modem-line
// changes are fed in now or at a time after the line was made, and modem lines also once
// the program has sent so many bytes; everything the UART sends is recorded with the
// milliseconds since the line was made. The line can be told to refuse bytes, as a
// line that is not ready would. Safe to feed from the test while the interrupt
// thread runs; feeding wakes that thread.
#pragma once
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/serial_line.h"

class ScriptedLine final : public SerialLine {
public:
    struct Sent {
        uint8_t byte;
        uint64_t ms; // since the line was made
    };
    struct Format {
        long bps = 0;
        int data_bits = 0;
        char parity = 0;
        int stop_bits = 0;
    };

    ScriptedLine();

    // Received characters, available at once.
    void feed(std::string_view bytes, uint8_t errors = 0);
    void feed_char(uint8_t byte, uint8_t errors);
    // The modem lines (modem:: bits) from now on.
    void set_modem(uint8_t lines);
    // A cue: the modem lines once the UART has sent `after_sent` bytes in all.
    void modem_after_sent(size_t after_sent, uint8_t lines);
    // Cues: at a time after the line was made.
    void feed_at_ms(uint64_t ms, std::string_view bytes, uint8_t errors = 0);
    void modem_at_ms(uint64_t ms, uint8_t lines);
    // Take at most n more bytes, then refuse (-1: take everything).
    void set_accept(long n);
    // The device goes away: lost() from now on.
    void hang_up();

    std::vector<Sent> sent() const;
    std::string sent_text() const;
    size_t sent_count() const;
    size_t input_waiting() const;
    bool dtr() const;
    bool rts() const;
    bool break_on() const;
    Format format() const;
    int format_changes() const;
    int control_changes() const;

    // SerialLine
    int poll_interval_ms() const override { return 1000; }
    int read(RxChar* out, int max) override;
    bool write(uint8_t byte) override;
    uint8_t modem_lines() override;
    void set_control(bool dtr, bool rts) override;
    void set_format(long bps, int data_bits, char parity, int stop_bits) override;
    void set_break(bool on) override;
    std::string name() const override { return "script"; }
    int wake_in_ms() const override;
    bool lost() const override;

private:
    struct Cue {
        size_t after_sent = 0;  // sent-count cue, or
        uint64_t at_ms = 0;     // time cue
        bool timed = false;
        bool modem = false;
        uint8_t lines = 0;
        std::vector<RxChar> chars;
    };
    uint64_t elapsed_ms() const;
    void fire_due_cues();   // with the mutex held
    void add_cue(Cue c);    // queue a cue; one due already fires at once
    void apply(const Cue& c);

    mutable std::mutex mutex_;
    uint64_t start_ns_;
    std::deque<RxChar> input_;
    uint8_t lines_ = modem::CTS | modem::DSR | modem::DCD;
    std::vector<Cue> cues_;
    std::vector<Sent> sent_;
    long accept_ = -1;
    bool dtr_ = false, rts_ = false, break_ = false;
    bool lost_ = false;
    Format format_;
    int format_changes_ = 0, control_changes_ = 0;
};

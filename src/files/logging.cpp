#include "files/logging.h"

#include <cstdio>

#include "core/config.h"
#include "core/printable.h"
#include "display/analyzer.h"
#include "display/output.h"
#include "display/statusbar.h"
#include "display/windows.h"
#include "core/link.h"
#include "platform/dos/clock.h"
#include "platform/dos/textfile.h"
#include "platform/kit/cp437.h"
#include "platform/kit/kit.h"

LoggingState g_logging;

namespace {

// The pop-up of ALT-L and of the failure notice, and its name field.
constexpr int POP_COL1 = 10, POP_ROW1 = 7, POP_COL2 = 61, POP_ROW2 = 11;
constexpr int NAME_FIELD = 48;
// A longer name scrolls sideways in the field.
constexpr int NAME_LONGEST = 255;
constexpr int NOTICE_TICKS = 20;

bool valid(int n) { return n >= 0 && n < WINDOW_COUNT; }

// Two lines on rows 0 and 1 of a pop-up.
void show_lines(KitWindow* pop, const std::string& first, const std::string& second) {
    wn_clear(pop);
    wn_puts_at(pop, 0, 0, first);
    wn_puts_at(pop, 0, 1, second);
}

// A write to window n's log failed: its logging stops and the user is to be told.
void log_failed(int n) {
    WindowLog& l = g_logging.log[n];
    g_logging.failures.push_back({l.name, af_error_text(l.file)});
    af_close(l.file);
    l.file = AppendFile{};
    set_window_logging(n, false);
}

// Check window n's log after writing to it; the text may now wait in memory.
void check(int n) {
    if (af_failed(g_logging.log[n].file)) log_failed(n);
    if (!g_logging.unwritten) {
        g_logging.unwritten = true;
        g_logging.unwritten_since = monotonic_ms();
    }
}

} // namespace

void reset_logging() {
    for (WindowLog& l : g_logging.log) af_close(l.file);
    g_logging = LoggingState{};
}

std::string default_log_name(int n) {
    if (g_link.analyzer_win != 0 && n == g_link.analyzer_win) return "PROTO_AN.LOG";
    if (n == MONWIN) return "MONITOR.LOG";
    const StreamWindow& w = g_wt.w[n];
    char buf[32];
    std::snprintf(buf, sizeof buf, w.port == '1' ? "VHF_ST_%c.%d" : "HF_ST_%c.%d", w.stream, n);
    return buf;
}

bool start_log(int n, const std::string& name) {
    if (!valid(n)) return false;
    WindowLog& l = g_logging.log[n];
    af_close(l.file);
    l.name = name;
    if (!af_open(l.file, tf_user_path(name))) {
        set_window_logging(n, false);
        return false;
    }
    set_window_logging(n, true);
    if (n == g_link.analyzer_win) reset_analyzer();
    write_log_stamp(n, 0);
    return true;
}

void write_log_stamp(int n, int closing) {
    if (!valid(n)) return;
    WindowLog& l = g_logging.log[n];
    if (!af_is_open(l.file)) return;
    const std::string time = time_text();
    const std::string date = date_text();
    af_write(l.file, std::string("\nQuorrel:  log ") + (closing ? "closed" : "opened") + " on " + date +
                         " at " + time + "\n\n");
    check(n);
}

int close_log(int n) {
    if (!valid(n)) return 0;
    WindowLog& l = g_logging.log[n];
    if (!af_is_open(l.file)) return 0;
    write_log_stamp(n, 1);
    if (!af_is_open(l.file)) return 1; // the stamp could not be written
    for (int k = 0; k < WINDOW_COUNT; ++k)
        if (k != n && af_is_open(g_logging.log[k].file) && !af_flush(g_logging.log[k].file)) log_failed(k);
    std::fflush(nullptr);
    if (!af_close(l.file)) {
        g_logging.failures.push_back({l.name, af_error_text(l.file)});
        l.file = AppendFile{};
        return 1;
    }
    l.file = AppendFile{};
    return 0;
}

void log_write(int n, std::string_view text) {
    if (!valid(n)) return;
    WindowLog& l = g_logging.log[n];
    if (!af_is_open(l.file)) return;
    const bool utf8 = g_config.charset == LineCharset::utf8;
    const auto first = static_cast<unsigned char>(text.empty() ? 0 : text[0]);
    // One byte that stays as it is (in UTF-8 text a lone byte beyond ASCII is no letter).
    if (text.size() == 1 && first != '\n' && printable_byte(first) && (first < 0x80 || !utf8)) {
        af_write(l.file, text);
    } else {
        g_logging.scratch.clear();
        if (utf8)
            append_printable_utf8(g_logging.scratch, text);
        else
            append_printable(g_logging.scratch, text);
        af_write(l.file, g_logging.scratch);
    }
    check(n);
}

void flush_logs() {
    g_logging.unwritten = false;
    for (int n = 0; n < WINDOW_COUNT; ++n) {
        WindowLog& l = g_logging.log[n];
        if (af_is_open(l.file) && !af_sync(l.file)) log_failed(n);
    }
}

int log_flush_due_ms() {
    if (!g_logging.unwritten) return -1;
    const uint64_t due = g_logging.unwritten_since + LOG_FLUSH_MS;
    const uint64_t now = monotonic_ms();
    return now >= due ? 0 : static_cast<int>(due - now);
}

void flush_logs_when_due() {
    if (log_flush_due_ms() == 0) flush_logs();
}

void report_log_failures() {
    while (!g_logging.failures.empty()) {
        const LogFailure f = g_logging.failures.front();
        g_logging.failures.erase(g_logging.failures.begin());
        KitWindow* pop = popup_open(POP_COL1, POP_ROW1, POP_COL2, POP_ROW2, entry_key_attr());
        if (!pop) continue;
        show_lines(pop, " ERROR WRITING LOGFILE:", cp437_glyphs_of_utf8(f.name));
        wn_puts_at(pop, 0, 2, " " + f.reason);
        kit_notice(pop, 0);
    }
}

void print_log_failures() {
    for (const LogFailure& f : g_logging.failures)
        std::fprintf(stderr, "ERROR WRITING LOGFILE: %s: %s\n", f.name.c_str(), f.reason.c_str());
    g_logging.failures.clear();
}

void toggle_logging() {
    const int n = g_wt.current;
    KitWindow* pop = popup_open(POP_COL1, POP_ROW1, POP_COL2, POP_ROW2, entry_key_attr());
    if (!pop) return;
    const std::string name_offered = default_log_name(n);
    bool failed = false;

    if (g_wt.w[n].has(wflag::LOGGING)) {
        const bool written = close_log(n) == 0;
        set_window_logging(n, false);
        failed = !written;
        if (written) {
            wn_puts_at(pop, 0, 0, " logging is OFF");
        } else {
            const LogFailure f = g_logging.failures.back();
            g_logging.failures.pop_back();
            show_lines(pop, " ERROR WRITING LOGFILE:", cp437_glyphs_of_utf8(f.name));
            wn_puts_at(pop, 0, 2, " " + f.reason);
        }
    } else {
        wn_puts_at(pop, 0, 0, " Please enter the log filename now (ESC to abort)");
        wn_puts_at(pop, 0, 1, " ");
        std::string name = name_offered;
        // File names keep their case.
        const EntryEnd how = wn_file_entry(pop, 1, 1, NAME_FIELD, NAME_LONGEST, entry_attr(), name);
        if (how == EntryEnd::esc) {
            popup_close(pop);
            return;
        }
        if (start_log(n, name)) {
            show_lines(pop, " Now logging this stream to:", cp437_glyphs_of_utf8(name));
        } else {
            show_lines(pop, " ERROR OPENING LOGFILE:", cp437_glyphs_of_utf8(name));
            wn_puts_at(pop, 0, 2, " " + af_error_text(g_logging.log[n].file));
            failed = true;
        }
    }
    // What became of it stays up while the program goes on: an error until a key
    // (which it takes), the word that logging is on or off for a moment.
    if (failed)
        kit_notice(pop, 0);
    else
        kit_notice(pop, NOTICE_TICKS, NoticeKey::passed);
}

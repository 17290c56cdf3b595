// The QSO logger on the headless screen: the host-mode fixture, a fixed clock, a working
// directory of the test's own for the QSO log files, and the user played by a script.
#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/ascii.h"
#include "host/host_fixture.h"
#include "host/prompt_script.h"
#include "platform/dos/clock.h"
#include "qso/qso.h"

namespace qsotest {

namespace fs = std::filesystem;
using prompt::ext;
using prompt::Key;
using prompt::text;

const Key UP = ext(scan::UP), DOWN = ext(scan::DOWN), HOME = ext(scan::HOME), END = ext(scan::END);
const std::string HEADER = "*** Quorrel QSO LOG ***\r\n";

class QsoTest : public hosttest::HostTest {
protected:
    fs::path dir, old_dir;

    void SetUp() override {
        HostTest::SetUp();
        reset_qso();
        clock_set_fixed({2024, 3, 5, 12, 34, 56, 2});
        old_dir = fs::current_path();
        dir = fs::path(::testing::TempDir()) / ("quorrel_qso_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
    }
    void TearDown() override {
        prompt::stop();
        fs::current_path(old_dir);
        fs::remove_all(dir);
        clock_clear_fixed();
        HostTest::TearDown();
    }

    static std::string file(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void write_file(const std::string& name, const std::string& bytes) {
        std::ofstream(name, std::ios::binary) << bytes;
    }
    // The form's field texts after the user typed keys (and ESC) into it, the file
    // prompt abandoned.
    static const QsoRecord& form() { return g_qso.form; }
    static StreamWindow& win(int n) { return g_wt.w[n]; }
    static bool open(int n) { return g_wt.w[n].has(wflag::QSO_OPEN); }

    // Run ALT-G with the user's keys at each wait.
    void log_qso(std::deque<std::vector<Key>> steps) {
        prompt::play(std::move(steps));
        qso_logger();
        kit_set_idle(nullptr);
    }
    // A stream window for a pair, made current.
    int stream_window(uint8_t port, uint8_t stream) {
        int n = open_stream_window(port, stream);
        select_window(n);
        hosttest::captured().clear();
        return n;
    }
    static void connect(int n, const char* call) {
        set_connected(n, true);
        set_callsign(n, call);
    }
    // Window n holds an entry not yet written: these fields, the QSO-open flag on.
    static void give_entry(int n, const std::vector<std::pair<int, std::string>>& fields, bool open = true) {
        QsoRecord r;
        for (const auto& [f, t] : fields) r.field[f] = t;
        set_qso_entry(n, r);
        set_qso_open(n, open);
    }
};

} // namespace qsotest

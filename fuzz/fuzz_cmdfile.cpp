// The command-file sender: each input is a command file (after its first byte), sent as
// ALT-F sends it. The first byte chooses: bit 0 set sends in normal mode, else in host
// mode; bit 1 sends from a stream window, whose PACLEN is the rest of the byte (0: 78).
// What reaches the KAM must be whole frames in host mode, none of a stream window's data
// frames longer than its PACLEN and no command frame longer than the collected text's
// room; in normal mode plain lines of at most one piece of a file line each.
#include "fuzz_support.h"

#include <fstream>

#include "files/xmit.h"
#include "kamsim/kamsim.h"

namespace {

std::string& sent() {
    static std::string bytes;
    return bytes;
}
void keep(uint8_t b) { sent() += static_cast<char>(b); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz::work_dir() + "/commands.txt";
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    fuzz::program_start();
    const bool host = !(mode & 1);
    int paclen = 78;
    if (host) {
        beginhostmode();
        if (mode & 2) {
            const int n = open_stream_window('1', 'B');
            FUZZ_CHECK(n != 0);
            set_paclen(n, static_cast<uint8_t>(mode >> 2));
            select_window(n);
            if (mode >> 2) paclen = mode >> 2;
        }
    }
    sent().clear();
    set_host_sink(keep);
    FUZZ_CHECK(send_command_file(CommandFile::named, path) == 0);

    if (host) {
        kamsim::FrameDecoder d;
        kamsim::HostFrame f;
        size_t frames = 0, fends = 0;
        for (char ch : sent()) {
            if (static_cast<uint8_t>(ch) == kamsim::FEND) ++fends;
            if (!kamsim::decode_byte(d, static_cast<uint8_t>(ch), f)) continue;
            ++frames;
            if (f.kind == 'D')
                FUZZ_CHECK(f.payload.size() <= static_cast<size_t>(paclen) + 1); // and its CR
            else
                FUZZ_CHECK(f.kind == 'C' && f.payload.size() < COLLECTED_TEXT_SIZE);
        }
        FUZZ_CHECK(fends == 2 * frames);
    } else {
        size_t line = 0;
        for (char ch : sent()) {
            if (ch == '\r') {
                line = 0;
                continue;
            }
            FUZZ_CHECK(++line <= 511);
        }
        FUZZ_CHECK(sent().empty() || sent().back() == '\r');
    }
    fuzz::program_end();
    return 0;
}

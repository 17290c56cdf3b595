// The scrollback viewer and its key handling: each input sets CAPBUFF (first two bytes,
// 0 to 1023 lines), then a length byte L and L * 8 bytes of received text that fill the
// command window's buffer, then one key per byte from the table below, read by the
// viewer (and by the save prompt it opens); once the keys run out the viewer reads ESC.
// The stored lines must keep to 80 characters and the screen must be back as it was.
//
// A save writes into the current directory, so this target works in a directory of
// its own and the fuzzer must be given absolute paths (scripts/fuzz does); the keys
// hold no '/', so no name leads out of it, and whatever a save wrote is removed after
// each input.
#include "fuzz_support.h"

#include <filesystem>

#include "display/output.h"
#include "display/scrollback.h"
#include "display/statusbar.h"
#include "platform/dos/clock.h"

namespace {

// Keys: the viewer's own, keys it refuses, and what a file name is typed with.
struct Key {
    int code; // ASCII code, or 0 for an extended key
    int scan;
};
constexpr Key KEYS[] = {
    {0, scan::UP},   {0, scan::DOWN}, {0, scan::PGUP}, {0, scan::PGDN}, {0, scan::HOME},
    {0, scan::END},  {0, scan::LEFT}, {0, scan::RIGHT}, {0, scan::DEL}, {0, scan::INS},
    {0, scan::F1},   {27, 0},         {'s', 0},        {'S', 0},        {13, 0},
    {8, 0},          {9, 0},          {25, 0},         {'a', 0},        {'b', 0},
    {'c', 0},        {'.', 0},        {'_', 0},        {'-', 0},        {'1', 0},
    {'Q', 0},        {' ', 0},        {0xB1, 0},       {0, 0x01},       {'x', 0},
};
constexpr size_t KEY_COUNT = sizeof KEYS / sizeof KEYS[0];

void remove_saved_files() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(fuzz::work_dir(), ec))
        std::filesystem::remove_all(e.path(), ec);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (chdir(fuzz::work_dir().c_str()) != 0) std::abort();
    // The status bar's clock stands still, so the screen before and after compare.
    clock_set_fixed(DosDateTime{2026, 12, 20, 11, 0, 0, 0});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Reader in{data, size};
    const int lo = in.byte();
    const int capbuff = lo | ((in.byte() & 3) << 8);
    reset_config();
    g_config.capbuff = static_cast<int16_t>(capbuff);
    fuzz::program_start(false);
    initbar(CMDWIN);
    updateclock();
    const size_t text = static_cast<size_t>(in.byte()) * 8;
    for (size_t i = 0; i < text && !in.empty(); ++i) sb_add_char(CMDWIN, in.byte());
    while (!in.empty()) {
        const Key& k = KEYS[in.byte() % KEY_COUNT];
        if (k.code == 0)
            kbd_push_ext(k.scan);
        else
            kbd_push(k.code);
    }
    const std::string before = screen_text();

    const int fill = sb_fill_index(CMDWIN);
    FUZZ_CHECK(fill >= 0 && (capbuff == 0 || fill < capbuff));
    for (int i = 0; i <= fill; ++i) FUZZ_CHECK(std::char_traits<char>::length(sb_line(CMDWIN, i)) <= SB_LINE_MAX);
    FUZZ_CHECK(view_scrollback(CMDWIN) == 0);
    FUZZ_CHECK(screen_text() == before);
    FUZZ_CHECK(g_wt.current == CMDWIN);

    remove_saved_files();
    fuzz::program_end();
    return 0;
}

// The window kit's entry field and its key handling: each input sets up one field (the
// pop-up it sits in, its place, width, length, picture, options and starting text) and
// then types its keys into it (a 0 byte is an extended key, its scan code next); once
// the keys run out the field reads ESC. The edited text must keep to the field's
// length and picture, and ESC must leave the caller's text as it was.
#include "fuzz_support.h"

namespace {

// A caller's key handler, driven by the input: F1 puts a long text in, F2 ends the
// entry with Tab, F3 is swallowed.
EntryKey on_key(void*, int code, int scan_code, std::string& text, EntryEnd& end) {
    if (code != 0) return EntryKey::field;
    switch (scan_code) {
    case scan::F1:
        text = std::string(300, 'R') + "Replaced 0123";
        return EntryKey::replace;
    case 0x3C: // F2
        end = EntryEnd::tab;
        return EntryKey::end;
    case 0x3D: // F3
        return EntryKey::ignore;
    default:
        return EntryKey::field;
    }
}

bool fits_picture(const std::string& s, Picture pic) {
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 32) return false;
        if (pic == Picture::digit && (c < '0' || c > '9')) return false;
        if (pic == Picture::lower && c >= 'A' && c <= 'Z') return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Reader in{data, size};
    const int outer_w = 3 + in.byte() % 78;  // 3..80 columns, border included
    const int outer_h = 3 + in.byte() % 23;  // 3..25 rows
    const int col1 = in.byte() % (81 - outer_w);
    const int row1 = in.byte() % (26 - outer_h);
    const int col = static_cast<int>(in.byte() % 84) - 2;
    const int row = static_cast<int>(in.byte() % 8) - 1;
    const int width = static_cast<int>(in.byte() % 82) - 1;
    const int max_len = static_cast<int>(in.byte() % 130) - 1;
    const uint8_t flags = in.byte();
    const Picture pic = static_cast<Picture>(flags % 3);
    EntryOptions options;
    options.first_key_replaces = flags & 0x04;
    options.end_when_full = flags & 0x08;
    if (flags & 0x10) options.on_key = on_key;
    std::string start(in.byte() % 100, '\0');
    for (char& ch : start) ch = static_cast<char>(in.byte());

    FUZZ_CHECK(kit_init(Backend::headless));
    while (!in.empty()) kbd_push(in.byte());
    KitWindow* w = wn_define(col1, row1, col1 + outer_w - 1, row1 + outer_h - 1,
                             Border::double_line, 0x1E, 0x1E);
    FUZZ_CHECK(w != nullptr);
    wn_show(w);
    wn_clear(w);
    std::string text = start;
    const EntryEnd end = wn_entry(w, col, row, width, max_len, pic, 0x70, text, options);

    const size_t room = static_cast<size_t>(max_len > 0 ? max_len : std::max(width, 0));
    if (end == EntryEnd::esc && !(flags & 0x10)) {
        FUZZ_CHECK(text == start);
    } else if (text != start) {
        FUZZ_CHECK(text.size() <= room);
        // What was typed keeps to the picture; a starting text that did not may stay.
        if (fits_picture(start, pic) && !(flags & 0x10)) FUZZ_CHECK(fits_picture(text, pic));
    }
    FUZZ_CHECK(wn_col(w) >= 0 && wn_col(w) < wn_width(w));
    FUZZ_CHECK(wn_row(w) >= 0 && wn_row(w) < wn_height(w));
    wn_close(w);
    kit_end();
    return 0;
}

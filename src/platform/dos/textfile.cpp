#include "platform/dos/textfile.h"

namespace {
// The longest piece tf_gets returns, as fgets into a 512-byte buffer.
constexpr size_t PIECE_MAX = 511;
} // namespace

bool tf_open(TextFile& f, const std::string& path, TextMode mode) {
    if (f.fp) tf_close(f);
    const char* how = mode == TextMode::read ? "rb" : mode == TextMode::write ? "wb" : "ab";
    f.fp = std::fopen(path.c_str(), how);
    return f.fp != nullptr;
}

bool tf_is_open(const TextFile& f) { return f.fp != nullptr; }

bool tf_gets(TextFile& f, std::string& line) {
    line.clear();
    if (!f.fp) return false;
    while (line.size() < PIECE_MAX) {
        int c = std::fgetc(f.fp);
        if (c == EOF) break;
        if (c == '\r') {
            int next = std::fgetc(f.fp);
            if (next == '\n') {
                c = '\n';
            } else if (next != EOF) {
                std::ungetc(next, f.fp);
            }
        }
        line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return !line.empty();
}

void tf_puts(TextFile& f, const std::string& text) {
    if (!f.fp) return;
    for (char c : text) tf_putc(f, c);
}

void tf_putc(TextFile& f, char c) {
    if (!f.fp) return;
    if (c == '\n') std::fputc('\r', f.fp);
    std::fputc(static_cast<unsigned char>(c), f.fp);
}

void tf_close(TextFile& f) {
    if (f.fp) std::fclose(f.fp);
    f.fp = nullptr;
}

bool tf_exists(const std::string& path) {
    std::FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) return false;
    std::fclose(fp);
    return true;
}

void tf_flush(TextFile& f) {
    if (f.fp) std::fflush(f.fp);
}

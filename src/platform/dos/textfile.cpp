#include "platform/dos/textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {
// The longest piece tf_gets returns, as fgets into a 512-byte buffer.
constexpr size_t PIECE_MAX = 511;

long system_write(int fd, const void* data, unsigned long size) { return ::write(fd, data, size); }
FileWriteFn g_write = system_write;

// Text with every line end as CR LF.
std::string dos_lines(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}
} // namespace

void tf_set_write_function(FileWriteFn fn) { g_write = fn ? fn : system_write; }

int tf_append_record(const std::string& path, const std::string& text) {
    const std::string bytes = dos_lines(text);
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                    0666);
    if (fd < 0) return errno;
    long n;
    do {
        n = g_write(fd, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    int error = 0;
    if (n < 0) {
        error = errno;
    } else if (static_cast<size_t>(n) < bytes.size()) {
        // The file system took only part of the record: it is full.
        error = ENOSPC;
        if (n > 0) {
            struct stat st;
            // In append mode the offset is the end of what was just written.
            off_t end = ::lseek(fd, 0, SEEK_CUR);
            if (end >= n && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
                if (::ftruncate(fd, end - n) != 0) error = errno;
        }
    }
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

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

#include "platform/dos/textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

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

bool tf_open(TextFile& f, const std::string& path, TextMode mode) {
    if (f.fp) tf_close(f);
    f = TextFile{};
    if (mode == TextMode::create) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0) return false;
        f.fp = ::fdopen(fd, "wb");
        if (!f.fp) ::close(fd);
        return f.fp != nullptr;
    }
    // "e": close-on-exec, as every descriptor of the program (a command run from it
    // inherits none).
    const char* how = mode == TextMode::read ? "rbe" : mode == TextMode::write ? "wbe" : "abe";
    f.fp = std::fopen(path.c_str(), how);
    return f.fp != nullptr;
}

std::string tf_error_text(int error) {
    if (error == TF_NOT_A_FILE) return "neither a regular file nor a FIFO or terminal";
    if (error == TF_NO_READER) return "a FIFO that no program reads";
    return std::strerror(error);
}

namespace {
// "1 MB" for whole megabytes, else the number of bytes.
std::string size_text(long long bytes) {
    constexpr long long MB = 1 << 20;
    if (bytes > 0 && bytes % MB == 0) return std::to_string(bytes / MB) + " MB";
    return std::to_string(bytes) + " bytes";
}

// Why a file to be read is not taken ("" when it is), from what fstat tells of it.
using RefuseFn = std::string (*)(const struct stat& st, long long limit);

// Open a file for reading without ever blocking; refuse says which kinds are not taken.
ReadOpen open_for_reading(TextFile& f, const std::string& path, long long limit, std::string& reason,
                          RefuseFn refuse) {
    if (f.fp) tf_close(f);
    f = TextFile{};
    reason.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reason = tf_error_text(errno);
        return errno == ENOENT ? ReadOpen::missing : ReadOpen::unreadable;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) reason = tf_error_text(errno);
    else if (S_ISDIR(st.st_mode)) reason = tf_error_text(EISDIR);
    else reason = refuse(st, limit);
    if (reason.empty() && !(f.fp = ::fdopen(fd, "rb"))) reason = tf_error_text(errno);
    if (!f.fp) {
        ::close(fd);
        return ReadOpen::unreadable;
    }
    f.limit = limit;
    return ReadOpen::opened;
}

// Anything but a FIFO or a socket (which may never end or never answer).
std::string refuse_pipes(const struct stat& st, long long) {
    if (S_ISFIFO(st.st_mode)) return "it is a FIFO, not a file";
    if (S_ISSOCK(st.st_mode)) return "it is a socket, not a file";
    return "";
}

// Only a regular file of at most limit bytes.
std::string refuse_all_but_regular(const struct stat& st, long long limit) {
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (st.st_size > limit) return "longer than " + size_text(limit);
    return "";
}
// Only a regular file, whatever its length.
std::string refuse_all_but_regular_of_any_length(const struct stat& st, long long) {
    return S_ISREG(st.st_mode) ? "" : "not a regular file";
}
} // namespace

ReadOpen tf_open_plain(TextFile& f, const std::string& path, long long limit, std::string& reason) {
    return open_for_reading(f, path, limit, reason, refuse_all_but_regular_of_any_length);
}

ReadOpen tf_open_read(TextFile& f, const std::string& path, long long limit, std::string& reason) {
    return open_for_reading(f, path, limit, reason, refuse_pipes);
}

ReadOpen tf_open_regular(TextFile& f, const std::string& path, long long most, std::string& reason) {
    return open_for_reading(f, path, most, reason, refuse_all_but_regular);
}

ReadOpen tf_open_stdin(TextFile& f, long long most, std::string& reason) {
    if (f.fp) tf_close(f);
    f = TextFile{};
    reason.clear();
    struct stat st;
    if (::fstat(STDIN_FILENO, &st) != 0) {
        reason = tf_error_text(errno);
        return ReadOpen::unreadable;
    }
    if (S_ISREG(st.st_mode)) reason = refuse_all_but_regular(st, most);
    else if (!S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode) && !::isatty(STDIN_FILENO))
        reason = "neither a regular file nor a pipe";
    if (!reason.empty()) return ReadOpen::unreadable;
    // A descriptor of its own, so that closing the file leaves the standard input be.
    const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0 || !(f.fp = ::fdopen(fd, "rb"))) {
        reason = tf_error_text(errno);
        if (fd >= 0) ::close(fd);
        return ReadOpen::unreadable;
    }
    f.limit = most;
    return ReadOpen::opened;
}

bool tf_same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string tf_user_path(const std::string& name) {
    if (name.rfind("~/", 0) != 0) return name;
    const char* home = std::getenv("HOME");
    if (!home || !*home) return name;
    std::string path = home;
    if (path.back() != '/') path += '/';
    return path + name.substr(2);
}

bool tf_is_open(const TextFile& f) { return f.fp != nullptr; }

namespace {
// The next byte of the stream itself (what was given back comes first), or EOF.
int stream_byte(TextFile& f) {
    if (!f.ahead.empty()) {
        const int c = static_cast<unsigned char>(f.ahead.front());
        f.ahead.erase(0, 1);
        return c;
    }
    return std::fgetc(f.fp);
}

// Give a byte back: it is the next one read.
void give_back(TextFile& f, int c) { f.ahead.insert(f.ahead.begin(), static_cast<char>(c)); }

// The next byte within the reading limit, or EOF (at the end, at the limit, on an error).
int next_byte(TextFile& f) {
    if (f.limit >= 0 && f.taken >= f.limit) {
        // Cut only when something lies beyond the limit.
        int beyond = stream_byte(f);
        if (beyond != EOF) {
            give_back(f, beyond);
            f.cut = true;
        }
        return EOF;
    }
    errno = 0;
    int c = stream_byte(f);
    if (c == EOF) {
        if (std::ferror(f.fp) && f.error == 0) f.error = errno != 0 ? errno : EIO;
        return EOF;
    }
    ++f.taken;
    return c;
}
} // namespace

bool tf_gets(TextFile& f, std::string& line) {
    line.clear();
    if (!f.fp || f.error != 0) return false;
    while (line.size() < PIECE_MAX) {
        int c = next_byte(f);
        if (c == EOF) break;
        if (c == '\r') {
            int next = next_byte(f);
            if (next == '\n') {
                c = '\n';
            } else if (next != EOF) {
                give_back(f, next);
                --f.taken;
            }
        }
        line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return !line.empty();
}

void tf_skip_bom(TextFile& f) {
    if (!f.fp) return;
    static constexpr unsigned char BOM[] = {0xEF, 0xBB, 0xBF};
    std::string start;
    for (unsigned char b : BOM) {
        const int c = stream_byte(f);
        if (c == EOF) break;
        start.push_back(static_cast<char>(c));
        if (c != b) break;
    }
    if (start.size() == sizeof BOM && static_cast<unsigned char>(start[2]) == BOM[2]) return;
    f.ahead.insert(0, start);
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

bool tf_close(TextFile& f) {
    bool ok = true;
    if (f.fp) {
        ok = !std::ferror(f.fp);
        if (std::fclose(f.fp) != 0) ok = false;
    }
    f.fp = nullptr;
    return ok;
}

bool tf_remove(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool tf_exists(const std::string& path) {
    // Non-blocking, so that a FIFO of that name answers at once instead of waiting for
    // a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

namespace {
// Take back the n bytes a failed write put into a file, ending at offset end: only they
// go, and only while they are still the file's end (a record another program appended
// after them stays, and so does the part of ours before it). False when cutting failed.
bool cut_back_ours(int fd, off_t end, long n) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    if (st.st_size != end) return true;
    return ::ftruncate(fd, end - n) == 0;
}
} // namespace

int tf_write_record(const std::string& path, const std::string& text, RecordMode mode) {
    const std::string bytes = dos_lines(text);
    int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (mode == RecordMode::create) flags |= O_CREAT | O_EXCL;
    else if (mode == RecordMode::replace) flags |= O_TRUNC;
    else flags |= O_APPEND | (mode == RecordMode::append_or_create ? O_CREAT : 0);
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return errno;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    const bool regular = S_ISREG(st.st_mode);
    long n;
    do {
        n = g_write(fd, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    int error = 0;
    if (n < 0) error = errno;
    else if (static_cast<size_t>(n) < bytes.size()) error = ENOSPC; // the file system took only part
    // Where this write's bytes end: the descriptor's offset just after it (an appended
    // record lands at the end of the file as it was at that moment).
    const off_t ours_end = n > 0 && regular ? ::lseek(fd, 0, SEEK_CUR) : -1;
    // Once the data is on the disk, closing cannot lose it; where the file cannot be
    // synced (not a disk file), closing is the last chance to hear of a failure.
    bool synced = false;
    if (error == 0) {
        if (::fsync(fd) == 0) synced = true;
        else if (errno != EINVAL && errno != EROFS) error = errno;
    }
    if (error != 0 && mode != RecordMode::create && ours_end >= n && !cut_back_ours(fd, ours_end, n))
        error = errno;
    if (::close(fd) != 0 && !synced && error == 0) error = errno;
    if (error != 0 && mode == RecordMode::create) ::unlink(path.c_str());
    return error;
}

namespace {
// Write text (CR LF line ends) into a FIFO or a character device as it is: opened
// without waiting for a reader, then written whole, piece after piece as it is taken.
int write_into_stream(const std::string& path, const std::string& text) {
    const std::string bytes = dos_lines(text);
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ENXIO ? TF_NO_READER : errno;
    int error = 0;
    struct stat st;
    if (::fstat(fd, &st) != 0) error = errno;
    else if (!S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode)) error = TF_NOT_A_FILE;
    // A reader is there: the writes may wait for it to take what it was given.
    const int flags = ::fcntl(fd, F_GETFL);
    if (error == 0 && (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) error = errno;
    for (size_t at = 0; error == 0 && at < bytes.size();) {
        const long n = g_write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        else if (n == 0) error = EIO;
        else at += static_cast<size_t>(n);
    }
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    return error;
}
} // namespace

int tf_replace_whole(const std::string& path, const std::string& text) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // What the name stands for decides: a stream is written into, a regular file (or
    // none yet) replaced, anything else refused.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) return EISDIR;
        if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) return write_into_stream(path, text);
        return TF_NOT_A_FILE;
    }
    fs::path target(path);
    if (fs::is_symlink(target, ec)) {
        fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec) target = resolved;
    }
    fs::path fresh = target;
    fresh += ".quorrel-new";
    // A file left there from before goes; the new one is made afresh, never through a
    // link someone put in its place.
    fs::remove(fresh, ec);
    if (const int error = tf_write_record(fresh.string(), text, RecordMode::create)) return error;
    fs::file_status old = fs::status(target, ec);
    if (!ec && fs::exists(old)) fs::permissions(fresh, old.permissions(), ec);
    fs::rename(fresh, target, ec);
    if (!ec) return 0;
    const int error = ec.value() ? ec.value() : EIO;
    fs::remove(fresh, ec);
    return error;
}

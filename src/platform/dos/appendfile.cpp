#include "platform/dos/appendfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int open_retrying(const std::string& path, int flags) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

bool af_open(AppendFile& f, const std::string& path) {
    if (f.fd >= 0) af_close(f);
    f = AppendFile{};
    if (path.empty()) {
        f.error = ENOENT;
        return false;
    }
    // Never waits: a FIFO nobody reads is refused, and a pipe or device that cannot
    // take more at once is a failed write, not a wait. Made afresh when missing, so
    // that a file nobody wrote to can be taken away again.
    constexpr int FLAGS = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = open_retrying(path, FLAGS | O_EXCL);
    const bool created = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = open_retrying(path, FLAGS); // there already
    if (fd < 0) {
        f.error = errno;
        return false;
    }
    f.fd = fd;
    f.path = path;
    f.created = created;
    return true;
}

bool af_is_open(const AppendFile& f) { return f.fd >= 0; }

void af_write(AppendFile& f, std::string_view record) {
    // After a failure the file keeps what it holds: whole records up to the failure.
    if (f.fd < 0 || f.error != 0) return;
    if (record.size() == 1 && record[0] != '\n') {
        // One received character, the common record.
        f.pending += record[0];
        if (f.pending.size() >= APPEND_BUFFER_BYTES) af_flush(f);
        return;
    }
    size_t from = 0;
    for (size_t nl; (nl = record.find('\n', from)) != std::string_view::npos; from = nl + 1) {
        f.pending.append(record.data() + from, nl - from);
        f.pending += "\r\n";
    }
    f.pending.append(record.data() + from, record.size() - from);
    if (f.pending.size() >= APPEND_BUFFER_BYTES) af_flush(f);
}

bool af_flush(AppendFile& f) {
    if (f.fd < 0) return f.error == 0;
    if (f.pending.empty()) return f.error == 0;
    // Where this batch begins: the file's length now, which counts what other writers
    // of the same file have added since it was opened.
    struct stat st;
    if (::fstat(f.fd, &st) != 0) {
        if (f.error == 0) f.error = errno;
        f.pending.clear();
        return false;
    }
    const bool regular = S_ISREG(st.st_mode);
    size_t done = 0;
    while (done < f.pending.size()) {
        ssize_t n = ::write(f.fd, f.pending.data() + done, f.pending.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (f.error == 0) f.error = n < 0 ? errno : EIO;
            // Part of a record may be on the disk: take the whole batch back (a device
            // or a pipe cannot be cut back; what it took is gone either way).
            if (done > 0 && regular) {
                while (::ftruncate(f.fd, st.st_size) != 0 && errno == EINTR) {
                }
            }
            f.pending.clear();
            return false;
        }
        done += static_cast<size_t>(n);
    }
    f.unsynced = true;
    f.pending.clear();
    return f.error == 0;
}

bool af_sync(AppendFile& f) {
    bool ok = af_flush(f);
    if (f.fd >= 0 && f.unsynced) {
        if (::fdatasync(f.fd) != 0 && errno != EINVAL && errno != EROFS) {
            if (f.error == 0) f.error = errno;
            ok = false;
        }
        f.unsynced = false;
    }
    return ok;
}

namespace {

// A file af_open made that holds nothing after a failed write: the name goes again,
// unless it names another file by now.
void remove_if_left_empty(const AppendFile& f) {
    if (!f.created || f.error == 0) return;
    struct stat held, named;
    if (::fstat(f.fd, &held) != 0 || !S_ISREG(held.st_mode) || held.st_size != 0) return;
    if (::lstat(f.path.c_str(), &named) != 0) return;
    if (named.st_dev != held.st_dev || named.st_ino != held.st_ino) return;
    ::unlink(f.path.c_str());
}

} // namespace

bool af_close(AppendFile& f) {
    if (f.fd < 0) return f.error == 0;
    bool ok = af_sync(f);
    remove_if_left_empty(f);
    if (::close(f.fd) != 0 && errno != EINTR) {
        if (f.error == 0) f.error = errno;
        ok = false;
    }
    f.fd = -1;
    return ok && f.error == 0;
}

bool af_failed(const AppendFile& f) { return f.error != 0; }

std::string af_error_text(const AppendFile& f) { return f.error ? std::strerror(f.error) : ""; }

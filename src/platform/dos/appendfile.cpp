#include "platform/dos/appendfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool af_open(AppendFile& f, const std::string& path) {
    if (f.fd >= 0) af_close(f);
    f = AppendFile{};
    if (path.empty()) {
        f.error = ENOENT;
        return false;
    }
    // Never waits: a FIFO nobody reads is refused, and a pipe or device that cannot
    // take more at once is a failed write, not a wait.
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        f.error = errno;
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        f.error = errno;
        ::close(fd);
        return false;
    }
    f.fd = fd;
    f.size = static_cast<uint64_t>(st.st_size);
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
    size_t done = 0;
    while (done < f.pending.size()) {
        ssize_t n = ::write(f.fd, f.pending.data() + done, f.pending.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (f.error == 0) f.error = n < 0 ? errno : EIO;
            // Part of a record may be on the disk: take the whole batch back (a device
            // or a pipe cannot be cut back; what it took is gone either way).
            if (done > 0) {
                while (::ftruncate(f.fd, static_cast<off_t>(f.size)) != 0 && errno == EINTR) {
                }
            }
            f.pending.clear();
            return false;
        }
        done += static_cast<size_t>(n);
    }
    f.size += done;
    if (done > 0) f.unsynced = true;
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

bool af_close(AppendFile& f) {
    if (f.fd < 0) return f.error == 0;
    bool ok = af_sync(f);
    if (::close(f.fd) != 0 && errno != EINTR) {
        if (f.error == 0) f.error = errno;
        ok = false;
    }
    f.fd = -1;
    return ok && f.error == 0;
}

bool af_failed(const AppendFile& f) { return f.error != 0; }

std::string af_error_text(const AppendFile& f) { return f.error ? std::strerror(f.error) : ""; }

// Real serial lines: a serial device (or a pseudo-terminal's slave side) driven
// through termios as the wire side of a UART. Opening locks the device against other
// programs (flock, TIOCEXCL and a UUCP lock file LCK..name that picocom and minicom
// also honour, named after the device a link leads to) and sets it raw 8N1 with
// RTS/CTS; closing restores the settings found and removes the lock while it is still
// ours. A terminal that is some process's controlling terminal is never opened. Line
// errors and breaks come back through PARMRK.
#pragma once
#include <memory>
#include <string>

#include "platform/pc/serial_line.h"

// Open a device as a line; nullptr when it cannot be had, and reason then names the
// device and why ("/dev/ttyS0: No such file or directory", "/dev/ttyUSB0 is busy
// (locked by pid 1234)", "/dev/ttyS1: Permission denied"); in_use, when given, is set
// when the reason is that the device is another program's (locked, busy, the terminal
// of a session).
std::unique_ptr<SerialLine> open_serial_device(const std::string& path, std::string& reason,
                                               bool* in_use = nullptr);
// Where lock files go: QUORREL_LOCK_DIR when set, else /var/lock or /run/lock,
// whichever is writable; empty when there is none (no lock file is made then).
std::string serial_lock_dir();
// The lock file of a device, "<dir>/LCK..<name>" with the name of the device the path
// resolves to ("LCK..ttyUSB0", "LCK..pts_7"), or empty without a lock dir.
std::string serial_lock_path(const std::string& device);
// Tests: a hook called at the steps of taking a lock file where another program may
// come in between: a stale lock judged stale, about to be taken out of the way.
enum class LockStep { before_takeover };
using LockHook = void (*)(LockStep step, const std::string& lock_path);
void serial_set_lock_hook(LockHook hook);
// Set a speed that has no B-constant (termios2 with BOTHER); true when taken.
bool set_custom_speed(int fd, long bps);

// The reader of PARMRK input: 0xFF 0xFF is a literal 0xFF, 0xFF 0x00 0x00 a break,
// 0xFF 0x00 x a character x with a framing error (a parity error when the line has
// parity). State carries over between reads.
struct MarkReader {
    int state = 0; // 0 plain, 1 after 0xFF, 2 after 0xFF 0x00
    char parity = 'N';
};
// Feed one input byte; true when it completes a character, which is stored in out.
bool mark_read(MarkReader& m, uint8_t byte, RxChar& out);

// Speeds without a B-constant go through termios2, whose header cannot share a file
// with <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "platform/pc/termios_line.h"

bool set_custom_speed(int fd, long bps) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = static_cast<speed_t>(bps);
    t.c_ospeed = static_cast<speed_t>(bps);
    return ioctl(fd, TCSETS2, &t) == 0;
}

// The window table: one StreamWindow record per window number (0 the command
// window, 1 the monitor, 2-55 stream windows and the analyzer) with its screen
// window, the current window, the highest number in use and the free-number hint.
// Written only by the display's window operations (display/windows.h); every other
// module reads it.
#pragma once
#include <cstdint>

#include "core/qso_record.h"

// The window kit's window (the platform's); the table only holds pointers to them.
struct KitWindow;

constexpr int CMDWIN = 0;
constexpr int MONWIN = 1;
constexpr int MAX_WINDOW = 55;
constexpr int WINDOW_COUNT = 56;

namespace wflag {
constexpr uint8_t COMMAND = 0x01, CONNECTED = 0x02, LOGGING = 0x04, IN_USE = 0x08,
                  QSO_OPEN = 0x10;
}


struct StreamWindow {
    uint8_t stream = 0;
    uint8_t port = 0;
    char callsign[20] = {};
    QsoRecord qso;
    uint8_t speaker = 0;            // log speaker mark: 0 nobody, 1 local, 2 remote
    uint8_t paclen = 0;             // 0 means 78
    uint8_t flags = 0;

    bool has(uint8_t f) const { return (flags & f) != 0; }
    void set(uint8_t f, bool on) { flags = on ? (flags | f) : (flags & ~f); }
};

struct WindowTable {
    StreamWindow w[WINDOW_COUNT];
    KitWindow* screen[WINDOW_COUNT] = {};
    uint8_t current = 0;
    uint8_t highest = 0;
    uint8_t hint = 0;
    // The fixed pieces made by setupwin.
    KitWindow* port_label = nullptr;
    KitWindow* mode_label = nullptr;
    KitWindow* clock = nullptr;
    KitWindow* input = nullptr;
};
extern WindowTable g_wt;

// The host-mode receiver: a byte-at-a-time parser of the frames the KAM sends, with
// its state in one record, routing each frame's payload to the window of its port and
// stream (the display's window table keeps that mapping: display/windows.h), showing
// what comes outside frames or for streams the KAM does not have in the command window,
// and watching for the KAM's first frame after the switch into host mode.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// find_stream_window and open_stream_window, the window table's; the sink of the text.
#include "display/sink.h"
#include "display/windows.h"

struct ReceiveState {
    uint8_t state = 0;        // 0 idle, 1 command, 2 data, 3 monitor, 4 status, 5 information, 6 echo
    uint16_t in_header = 0;
    uint16_t header_count = 0;
    uint8_t frame_port = 0;
    uint8_t frame_stream = 0;
    uint8_t target = 0;
    char text[81] = {};
    uint16_t text_count = 0;
    uint8_t line_open = 0;
    uint16_t bell = 0;
    uint8_t text_len = 0;     // characters now in text
    uint8_t escape_pending = 0; // 1 after a payload's FESC until the byte it escapes comes
    uint8_t frame_kind = 0;     // the kind byte as received
    uint8_t stray = 0;          // 1 when the port or stream is one the KAM never sends
    SinkFrame sink;             // the frame as the sink takes its text, once its header is read
    std::string line;           // a status frame's line so far (its first 80 characters)
    std::string lines;          // its ended lines not yet read, each ended by '\r'
    uint16_t lines_kept = 0;    // how many
    // The KAM's answer to the switch into host mode: when it is due (0: none awaited)
    // and whether any frame has come since.
    uint64_t answer_due_ms = 0;
    uint8_t frame_came = 0;
};
extern ReceiveState g_rx;

// The receiver's states: idle between frames, or inside a frame of one kind.
namespace rxstate {
constexpr uint8_t IDLE = 0, COMMAND = 1, DATA = 2, MONITOR = 3, STATUS = 4, INFORMATION = 5,
                  ECHO = 6;
}
constexpr int FRAME_TEXT_MAX = 80;

// Take one received byte (host mode).
void host_receive(uint8_t byte);
// Take received bytes in order, as host_receive would one by one; a run of plain text
// in the payload of a frame reaches its window as one piece.
void host_receive_block(const uint8_t* bytes, size_t n);
// Host mode was entered with the KAM told to switch: a notice follows when no frame
// has come from it within a few seconds.
void await_host_answer();
// Host mode was left: no answer is awaited any longer.
void stop_awaiting_host_answer();
// Called every turn of the main loop: tells, once, that the KAM did not answer.
void check_host_answer();
// The line went away or came back: a frame cut off by that is over (its line ended where
// it stands), and the next byte is read as between frames.
void host_receive_reset();

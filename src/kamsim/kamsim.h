// The simulated KAM: a model of the radio modem at the far end of the serial link.
// It owns everything the simulator knows: the normal-mode command interpreter ("cmd:"
// prompt, echo, INTFACE, RESET, DAYT, MYCALL, CONNECT, DISCONNECT, CTEXT, stream
// selection), host mode (frames both ways, command and data frames, special frames,
// FEND 'Q' FEND back to normal mode), simulated remote stations on the VHF port '1'
// and the HF port '2' (streams A-Z and unproto '0'), monitor traffic, AMTOR links, CW
// speed reports, the output line (paced at the configured speed, held while RTS is
// low) and the scenario that says what happens when and what the host must send.
//
// All state of one simulated KAM is in one `Kam` record. Time is an explicit argument
// everywhere (milliseconds since the model started), so tests drive it with a clock
// of their own and nothing here waits or reads the wall clock.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ascii.h"

class SerialLine;

namespace kamsim {

// ---------------------------------------------------------------------------------
// Host frames: FEND kind port stream payload FEND, with FESC TFEND / FESC TFESC for
// 0xC0 / 0xDB in the payload; special frames are FEND code FEND.

constexpr uint8_t FEND = 0xC0, FESC = 0xDB, TFEND = 0xDC, TFESC = 0xDD;
constexpr char VHF = '1', HF = '2', UNPROTO = '0';

struct HostFrame {
    bool special = false; // a three-byte special frame: only `code` is meaningful
    uint8_t code = 0;     // the special frame's code byte
    uint8_t kind = 0;     // 'C', 'D', 'S', 'M', 'I', 'E', ...
    char port = 0;
    char stream = 0;
    std::string payload; // unescaped
};

// Byte-at-a-time frame reader; repeated FENDs between frames are skipped.
struct FrameDecoder {
    bool in_frame = false;
    bool escape = false;
    std::string body; // unescaped bytes since the opening FEND
    int malformed = 0; // frames of two bytes, which are neither special nor complete
};

// The bytes of a frame with its payload escaped.
std::string encode_frame(uint8_t kind, char port, char stream, std::string_view payload);
// The three bytes FEND code FEND.
std::string encode_special(uint8_t code);
// Feed one byte; true when it completed a frame, which is then in `out`.
bool decode_byte(FrameDecoder& d, uint8_t byte, HostFrame& out);
// Every complete frame in a byte string (a fresh decoder; trailing partial frames dropped).
std::vector<HostFrame> decode_all(std::string_view bytes);

// One line of a byte log: seconds since start, direction ("DTE" bytes from the host,
// "DCE" bytes from the simulator), up to 16 bytes in hex and as text.
std::string hexdump_line(int64_t ms, const char* direction, const uint8_t* bytes, int n);
// A log line for a change of the host's RTS line: time, then "RTS low" or "RTS high".
std::string rts_log_line(int64_t ms, bool high);
// A log line for the line format the host set: time, then "SPEED 9600 8N1".
std::string speed_log_line(int64_t ms, long bps, int data_bits, char parity, int stop_bits);
// A log line for a change of the KAM's CTS line: time, then "CTS low" or "CTS high".
std::string cts_log_line(int64_t ms, bool high);

// ---------------------------------------------------------------------------------
// Scenarios: timed events and expectations (format in scenarios/README.md).

enum class Anchor : uint8_t { start, host }; // seconds after the start / after host mode began

enum class Verb : uint8_t {
    // scenario events
    call,        // a station calls in on (port, stream): BEL "*** CONNECTED TO CALL"
    say,         // the station on (port, stream) sends a line
    hangup,      // the station on (port, stream) disconnects
    monitor,     // heard traffic on a port: 'M' frame "FROM>TO: text"
    cws,         // a CW speed report "CWS nn" on the HF port
    amtor_call,  // an AMTOR station links to us: "<LINKED>", we become the receiving station
    amtor_say,   // the linked AMTOR station sends a line
    amtor_over,  // the linked AMTOR station hands over: we become the sending station
    amtor_end,   // the AMTOR link ends: "<AMTOR STANDBY>"
    raw,         // raw bytes to the host
    reset,       // the KAM restarts by itself: links gone, the reset frame or its sign-on
    request,     // a station's connect request that is not taken: "*** CONNECT REQUEST: CALL"
    expect,      // an expectation starts (index in Scenario::expectations)
    end,         // the scenario is over: the kamsim program exits
    // the simulator's own timed work
    connect_done,    // an outgoing connect completes (or fails for an absent station)
    disconnect_done, // a disconnect we asked for completes
    remote_reply,    // the remote station answers (text)
    remote_bye,      // the remote station disconnects after its goodbye
    amtor_link_done, // an outgoing AMTOR call links (or gives up)
    amtor_tx,        // the next AMTOR block goes out
    amtor_turn,      // an AMTOR changeover (number: 1 we send, 0 we receive)
    deadline,        // an expectation's time is up (index)
};

struct Action {
    Verb verb = Verb::raw;
    char port = 0;
    char stream = 0;
    std::string text;  // callsign, line, monitor text, raw bytes
    std::string text2; // monitor header "FROM>TO"
    int number = 0;    // CW speed, expectation index, link generation
    int entry = 0;     // a step timed from host mode: the entry into host mode it belongs to
};

enum class ExpectKind : uint8_t { line, command, data, special, hostmode };
enum class ExpectState : uint8_t { waiting, active, met, failed };

// What the host must send: a normal-mode line equal to `text` (ignoring case), a
// command frame for (port, stream) equal to `text`, data frames for (port, stream)
// containing `text` (ignoring case, across frames), a special frame with `code`, or
// the switch into host mode; within `within_ms` of the expectation's start.
struct Expectation {
    int line = 0; // scenario line, for reports
    ExpectKind kind = ExpectKind::line;
    char port = 0;
    char stream = 0;
    uint8_t code = 0;
    std::string text;
    int64_t within_ms = 0;
    ExpectState state = ExpectState::waiting;
    int64_t started_ms = -1;
    std::string seen; // data gathered for a data expectation while it is active
};

struct ScenarioStep {
    Anchor anchor = Anchor::start;
    int64_t at_ms = 0;
    int line = 0;
    Action action;
};

// A canned answer of a simulated station: when a line holds `word`, answer `text`.
struct ReplyRule {
    std::string call; // "*" for every station
    std::string word;
    std::string text;
};

struct Scenario {
    std::string name;
    std::vector<ScenarioStep> steps;
    std::vector<Expectation> expectations;
    std::vector<ReplyRule> replies;
    std::vector<std::string> absent; // stations that never answer a connect
    long pace_bps = 0;     // the radio's pace for text to send (0: the KAM's own)
    size_t buffer = 0;     // the input buffer's size in bytes (0: the KAM's own)
    uint64_t rough_seed = 0; // a rough line with this seed (0: a clean line)
};

// Read a scenario; false with "line N: why" in error when the text is not valid.
bool parse_scenario(std::string_view text, Scenario& out, std::string& error);
// Read a scenario file; false with the reason in error.
bool load_scenario_file(const std::string& path, Scenario& out, std::string& error);
// The text of the built-in demo scenario (the same as scenarios/demo.scn).
const char* demo_scenario_text();

// ---------------------------------------------------------------------------------
// The model.

enum class Mode : uint8_t { normal, host };
enum class Intface : uint8_t { terminal, newuser, host, bbs };
enum class HfMode : uint8_t { packet, amtor_standby, amtor_calling, amtor_linked, fec, lamtor };

struct KamConfig {
    int firmware = 4; // firmware generation: 5 or more knows the CW lock codes 'L' and 'U'
    long bps = 9600;
    std::string mycall = "NOCALL";
    bool start_in_host = false; // already in host mode (INTFACE HOST) at power-on
    bool banner = true;         // sign-on text and prompt at power-on
    bool autobaud = false;      // "PRESS (*) TO SET BAUD RATE" until a '*' comes
    long pace_bps = 1200;       // the radio's pace: text to send leaves the input buffer so
    size_t in_buffer = 8192;    // the input buffer; CTS is low while it is (nearly) full
    uint64_t rough_seed = 0;    // a rough line with this seed, over the scenario's (0: none)
};

// One stream of a port: its link and the simulated station at the other end.
struct KamStream {
    bool connected = false;
    bool connecting = false;
    bool disconnecting = false;
    std::string call;
    std::string rx_line; // text from us not yet ended by CR
    int link = 0;        // generation, so answers of an old link are dropped
};

// One byte waiting on the output line and the time it was ready to go.
struct OutByte {
    uint8_t byte;
    int64_t ready_us;
};

// Something the host sent, as the scenario's expectations see it.
struct HostItem {
    int64_t ms = 0;
    ExpectKind kind = ExpectKind::line;
    char port = 0;
    char stream = 0;
    uint8_t code = 0;
    std::string text;
};

struct TimedAction {
    int64_t at_ms;
    uint64_t seq;
    Action action;
};

constexpr int STREAMS = 27; // index 0 is unproto '0', 1-26 are 'A'-'Z'

struct Kam {
    KamConfig cfg;
    Mode mode = Mode::normal;
    Intface intface = Intface::terminal;
    std::string mycall;
    std::string ctext;
    bool monitor_on = true;
    int64_t clock_base_s = 0;  // the KAM's clock (seconds since 2000-01-01) ...
    int64_t clock_set_ms = 0;  // ... when it was set

    // normal mode
    bool converse = false;
    std::string line;
    bool literal_next = false; // Ctrl-V: the next byte is text
    char cur_port = VHF;
    char cur_stream = 'A';
    bool at_line_start = true;
    bool at_prompt = false;   // the last output was the prompt
    bool hold_prompt = false; // the command waits for its outcome (CONNECT): no prompt yet

    // host mode
    FrameDecoder decoder;
    int64_t host_since_ms = -1; // when host mode began last (-1: never)
    int host_entry = 0;         // entries into host mode from normal mode (or power-on)
    bool trace_on = false;      // TRACE: heard frames are also shown as a hex trace

    KamStream streams[2][STREAMS];

    // HF port
    HfMode hf = HfMode::packet;
    std::string amtor_call;
    bool iss = false;          // we are the sending station of the AMTOR link
    std::string amtor_tx;      // text waiting to go out over AMTOR / FEC
    std::string amtor_sent;    // transmitted text since the last changeover
    bool turn_when_empty = false;
    bool amtor_tx_running = false;
    int amtor_link = 0;
    int cw_speed = 20;
    bool cw_locked = false;

    // input buffer: bytes from the host not yet taken in, drained at the radio's pace
    // while they are text to send; CTS low from `in_high` bytes until down to half
    std::deque<uint8_t> in;
    size_t in_capacity = 8192;
    size_t in_high = 8128;
    int64_t air_us = 8333;       // one byte of text on the air
    int64_t air_busy_until_us = 0; // when the radio is done with the text it took
    bool air_running = false;      // text is going out on the air
    bool cts = true;
    int overruns = 0;            // bytes that came while the buffer was full (dropped)
    bool awaiting_star = false;  // autobaud: nothing is taken but a '*'
    bool asking_call = false;    // after the '*': the next line typed is the callsign
    int64_t next_prompt_ms = 0;  // autobaud: when its text is said again

    // output line
    std::deque<OutByte> out;
    bool rts = true;
    int64_t rts_since_us = 0;
    int64_t busy_until_us = 0;
    int64_t byte_us = 1041; // 10 bits at the configured speed

    // timed work and the scenario
    std::vector<TimedAction> timeline; // a heap ordered by (at_ms, seq)
    uint64_t seq = 0;
    int64_t now_ms = 0; // time of the event being handled
    Scenario scenario;
    bool finished = false; // the scenario's end came
    std::vector<HostItem> heard; // the most recent things the host sent
    int specials_refused = 0;    // special codes this firmware does not know
    int frames_in = 0;

    // A rough line (host mode): the state of its random sequence, 0 for a clean line.
    uint64_t rough = 0;
};

// Power on: a fresh KAM with a configuration and a scenario, at time 0.
void kam_init(Kam& k, const KamConfig& cfg, Scenario scenario = {});
// A byte from the host at time now: into the input buffer, taken in as the KAM can.
void kam_receive(Kam& k, uint8_t byte, int64_t now_ms);
// Bytes from the host at time now.
void kam_receive_text(Kam& k, std::string_view bytes, int64_t now_ms);
// Run everything due up to now.
void kam_advance(Kam& k, int64_t now_ms);
// Take the output bytes whose time on the line has come (none while RTS is low).
int kam_take_output(Kam& k, uint8_t* out, int max, int64_t now_ms);
// The host's RTS line.
void kam_set_rts(Kam& k, bool high, int64_t now_ms);
// The KAM's CTS line (the host may send while it is high), as of now.
bool kam_cts(Kam& k, int64_t now_ms);
// Bytes the input buffer can still take, as of now (a byte offered beyond them is lost).
size_t kam_input_room(Kam& k, int64_t now_ms);
// The line speed in bits per second (10 bits a byte).
void kam_set_speed(Kam& k, long bps);
// The time of the next thing to do (an event, or output bytes falling due), or -1.
int64_t kam_next_wake(const Kam& k, int64_t now_ms);
// Bytes waiting on the output line.
size_t kam_pending_output(const Kam& k);
// Failed expectations as report lines; with final, those not yet met count too.
std::vector<std::string> kam_failures(const Kam& k, bool final);
// The KAM's clock as "YY/MM/DD hh:mm:ss".
std::string kam_clock_text(const Kam& k, int64_t now_ms);
// The stream record of a port and stream character, or nullptr when not valid.
KamStream* kam_stream(Kam& k, char port, char stream);

// Upper-case copy of a text.
std::string upper(std::string_view s);

// Run one command line for (port, stream) and gather its answer lines (used by both
// modes; the caller shows them as text or as command frames).
void run_command(Kam& k, char port, char stream, std::string_view line,
                 std::vector<std::string>& reply);

// ---------------------------------------------------------------------------------
// The simulator as a serial line with a clock of the caller's choosing (tests); the
// plain make_sim_line() uses the monotonic clock and QUORREL_SIM_SCENARIO.
std::unique_ptr<SerialLine> make_sim_line_with(const KamConfig& cfg, Scenario scenario,
                                               std::function<int64_t()> now_ms);

} // namespace kamsim

// The in-process simulator as a line: the platform's factory for a slot bound to
// "sim" (pc_set_sim_factory), registered by the program at start-up.
std::unique_ptr<SerialLine> make_sim_line();

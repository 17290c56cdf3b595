#include "adif/adif.h"

#include <algorithm>
#include <cerrno>
#include <compare>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "core/config.h"
#include "core/text.h"
#include "core/version.h"
#include "platform/dos/textfile.h"

namespace {

// The fields of a QsoRecord, by number.
enum Field { CALLSIGN, FREQUENCY, DATE, TIME_ON, TIME_OFF, MODE, POWER, RPT_RCVD, RPT_SENT,
             QTH, NAME, QSL_INFO, COMMENTS };
// The enumerators index QsoRecord::field and QSO_LOG_LABELS alike, and the log reader relies on
// their order to see where an entry ends, so the enum, the labels and this count change together.
constexpr int FIELDS = 13;

// ---- text ----

bool blank(char c) { return c == ' ' || c == '\t'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// Takes off spaces and tabs only. The result is a view into the caller's text and must not outlive
// it.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_upper(c);
    return out;
}

// Digits as a number; -1 when s is empty or holds anything else.
long number_of(std::string_view s) {
    // Nine digits at most keep the value within a 32-bit long: 999999999 fits, ten digits might
    // not.
    if (s.empty() || s.size() > 9) return -1;
    long v = 0;
    for (char c : s) {
        if (!digit(c)) return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// ---- CP437 to ASCII ----

// The plain letters of CP437's letters with marks, 0x80 to 0xA5, and of ß (0xE1).
constexpr const char* CP437_LETTERS[] = {
    "C", "u", "e", "a", "a", "a", "a", "c", "e", "e", "e", "i", "i", "i", "A", "A", // 0x80
    "E", "ae", "AE", "o", "o", "o", "u", "u", "y", "O", "U", nullptr, nullptr, nullptr, nullptr, "f", // 0x90
    "a", "i", "o", "u", "n", "N",                                                   // 0xA0
};

// ---- dates ----

constexpr const char* MONTHS[] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                                  "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};

// A month's number from its name or the name's beginning of three letters or more.
int month_named(std::string_view word) {
    // Two letters would be ambiguous ("JU" begins June and July, "MA" March and May); three tell
    // all twelve months apart. 0 stands for no month, so callers can use the result as a
    // condition.
    if (word.size() < 3) return 0;
    const std::string w = upper(word);
    // A word longer than the month's name cannot match, as substr then yields the whole name:
    // "SEPT" gives 9, "MAYS" gives 0.
    for (int m = 0; m < 12; ++m)
        if (std::string_view(MONTHS[m]).substr(0, w.size()) == w) return m + 1;
    return 0;
}

bool leap(long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// A real day on or after the first date ADIF takes (1930-01-01).
bool valid_date(long y, long m, long d) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1930 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    // The limits on m above come first because m - 1 indexes the table. February 2028 allows 28 +
    // 1 days, February 2027 only 28.
    return d <= days[m - 1] + (m == 2 && leap(y) ? 1 : 0);
}

std::string ymd(long y, long m, long d) {
    char buf[48];
    // Expects numbers that valid_date has passed: a year of four digits then gives exactly eight
    // characters, as in 20260305 for 5 March 2026.
    std::snprintf(buf, sizeof buf, "%04ld%02ld%02ld", y, m, d);
    return buf;
}

// The words of a date: runs of digits and runs of letters, with what separated them.
struct DateWords {
    std::vector<std::string> words;
    std::string separators; // the separator characters seen between words
    bool odd = false;       // a character that belongs in no date
};
// Only splits; adif_date decides what the words mean. A change between digits and letters also
// ends a word, so "20Dec2026" gives "20", "Dec" and "2026" with no separator at all.
DateWords date_words(std::string_view s) {
    DateWords w;
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (digit(c) || (ascii_upper(c) >= 'A' && ascii_upper(c) <= 'Z')) {
            const bool num = digit(c);
            size_t j = i;
            while (j < s.size() && (num ? digit(s[j]) : (ascii_upper(s[j]) >= 'A' && ascii_upper(s[j]) <= 'Z'))) ++j;
            w.words.emplace_back(s.substr(i, j - i));
            i = j;
        } else if (c == '-' || c == '.' || c == '/' || c == ',' || blank(c)) {
            // Each mark is noted once and blanks not at all, so the length of separators is the
            // number of different marks: "20/12/2026" leaves "/", while "20/12-2026" leaves "/-",
            // which adif_date refuses for dates in figures.
            if (!blank(c) && w.separators.find(c) == std::string::npos) w.separators += c;
            ++i;
        } else {
            w.odd = true;
            ++i;
        }
    }
    return w;
}

// ---- modes ----

struct ModeName {
    const char* name;    // as typed, compared without blanks, '-', '_' and '/', any case
    const char* mode;    // ADIF's MODE
    const char* submode; // ADIF's SUBMODE, or ""
};
// ADIF's modes as themselves, the submodes a user is likely to type, and the names the
// KAM's modes go by.
const ModeName MODE_NAMES[] = {
    // The KAM's modes and their usual names.
    {"PKT", "PKT", ""},        {"PACKET", "PKT", ""},      {"AX25", "PKT", ""},
    {"AMTOR", "TOR", ""},      {"AMTORARQ", "TOR", ""},    {"ARQ", "TOR", ""},
    {"SITOR", "TOR", ""},      {"TOR", "TOR", ""},         {"AMTORFEC", "TOR", "AMTORFEC"},
    {"FEC", "TOR", "AMTORFEC"}, {"SITORB", "TOR", "SITORB"}, {"NAVTEX", "TOR", "NAVTEX"},
    {"GTOR", "TOR", "GTOR"},   {"CW", "CW", ""},           {"MORSE", "CW", ""},
    {"PCW", "CW", "PCW"},      {"RTTY", "RTTY", ""},       {"BAUDOT", "RTTY", ""},
    {"ASCII", "RTTY", "ASCI"}, {"ASCI", "RTTY", "ASCI"},   {"PACTOR", "PAC", ""},
    {"PAC", "PAC", ""},        {"PACTOR2", "PAC", "PAC2"}, {"PACTORII", "PAC", "PAC2"},
    {"PAC2", "PAC", "PAC2"},   {"PACTOR3", "PAC", "PAC3"}, {"PACTORIII", "PAC", "PAC3"},
    {"PAC3", "PAC", "PAC3"},   {"PACTOR4", "PAC", "PAC4"}, {"PAC4", "PAC", "PAC4"},
    // Voice and pictures.
    {"SSB", "SSB", ""},        {"USB", "SSB", "USB"},      {"LSB", "SSB", "LSB"},
    {"AM", "AM", ""},          {"FM", "FM", ""},           {"ATV", "ATV", ""},
    {"SSTV", "SSTV", ""},      {"FAX", "FAX", ""},         {"DIGITALVOICE", "DIGITALVOICE", ""},
    {"C4FM", "DIGITALVOICE", "C4FM"}, {"DMR", "DIGITALVOICE", "DMR"}, {"DSTAR", "DIGITALVOICE", "DSTAR"},
    {"FREEDV", "DIGITALVOICE", "FREEDV"},
    // Other data modes.
    {"ARDOP", "ARDOP", ""},    {"CHIP", "CHIP", ""},       {"CLO", "CLO", ""},
    {"CONTESTI", "CONTESTI", ""}, {"DOMINO", "DOMINO", ""}, {"DOMINOEX", "DOMINO", "DOMINOEX"},
    {"DYNAMIC", "DYNAMIC", ""}, {"FSK441", "FSK441", ""},  {"FT8", "FT8", ""},
    {"FT4", "MFSK", "FT4"},    {"JS8", "MFSK", "JS8"},     {"FST4", "MFSK", "FST4"},
    {"Q65", "MFSK", "Q65"},    {"MFSK", "MFSK", ""},       {"MFSK16", "MFSK", "MFSK16"},
    {"HELL", "HELL", ""},      {"FELDHELL", "HELL", ""},   {"FMHELL", "HELL", "FMHELL"},
    {"ISCAT", "ISCAT", ""},    {"JT4", "JT4", ""},         {"JT6M", "JT6M", ""},
    {"JT9", "JT9", ""},        {"JT44", "JT44", ""},       {"JT65", "JT65", ""},
    {"JT65A", "JT65", "JT65A"}, {"JT65B", "JT65", "JT65B"}, {"JT65C", "JT65", "JT65C"},
    {"MSK144", "MSK144", ""},  {"MT63", "MT63", ""},       {"OLIVIA", "OLIVIA", ""},
    {"OLIVIA 4/125", "OLIVIA", "OLIVIA 4/125"}, {"OLIVIA 4/250", "OLIVIA", "OLIVIA 4/250"},
    {"OLIVIA 8/250", "OLIVIA", "OLIVIA 8/250"}, {"OLIVIA 8/500", "OLIVIA", "OLIVIA 8/500"},
    {"OLIVIA 16/500", "OLIVIA", "OLIVIA 16/500"}, {"OLIVIA 16/1000", "OLIVIA", "OLIVIA 16/1000"},
    {"OLIVIA 32/1000", "OLIVIA", "OLIVIA 32/1000"},
    {"OPERA", "OPERA", ""},    {"PAX", "PAX", ""},         {"PAX2", "PAX", "PAX2"},
    {"PSK", "PSK", ""},        {"PSK31", "PSK", "PSK31"},  {"BPSK31", "PSK", "PSK31"},
    {"PSK63", "PSK", "PSK63"}, {"PSK125", "PSK", "PSK125"}, {"QPSK31", "PSK", "QPSK31"},
    {"QPSK63", "PSK", "QPSK63"}, {"PSK2K", "PSK2K", ""},   {"Q15", "Q15", ""},
    {"QRA64", "QRA64", ""},    {"ROS", "ROS", ""},         {"RTTYM", "RTTYM", ""},
    {"T10", "T10", ""},        {"THOR", "THOR", ""},       {"THRB", "THRB", ""},
    {"V4", "V4", ""},          {"VOI", "VOI", ""},         {"WINMOR", "WINMOR", ""},
    {"WSPR", "WSPR", ""},
};

// A mode's name as it is compared: letters in upper case, blanks and punctuation out.
std::string mode_key(std::string_view s) {
    // Dots go as well as the punctuation named for the table: "Pactor-II" becomes "PACTORII" and
    // "Olivia 8/250" becomes "OLIVIA8250".
    std::string out;
    for (char c : s)
        if (!blank(c) && c != '-' && c != '_' && c != '/' && c != '.') out += ascii_upper(c);
    return out;
}

// ---- bands ----

struct Band {
    const char* name;
    double lower, upper; // MHz, both edges in the band
};
// ADIF's band table.
constexpr Band BANDS[] = {
    {"2190m", 0.1357, 0.1378}, {"630m", 0.472, 0.479},       {"560m", 0.501, 0.504},
    {"160m", 1.8, 2.0},        {"80m", 3.5, 4.0},            {"60m", 5.06, 5.45},
    {"40m", 7.0, 7.3},         {"30m", 10.1, 10.15},         {"20m", 14.0, 14.35},
    {"17m", 18.068, 18.168},   {"15m", 21.0, 21.45},         {"12m", 24.890, 24.99},
    {"10m", 28.0, 29.7},       {"8m", 40.0, 45.0},           {"6m", 50.0, 54.0},
    {"5m", 54.000001, 69.9},   {"4m", 70.0, 71.0},           {"2m", 144.0, 148.0},
    {"1.25m", 222.0, 225.0},   {"70cm", 420.0, 450.0},       {"33cm", 902.0, 928.0},
    {"23cm", 1240.0, 1300.0},  {"13cm", 2300.0, 2450.0},     {"9cm", 3300.0, 3500.0},
    {"6cm", 5650.0, 5925.0},   {"3cm", 10000.0, 10500.0},    {"1.25cm", 24000.0, 24250.0},
    {"6mm", 47000.0, 47200.0}, {"4mm", 75500.0, 81000.0},    {"2.5mm", 119980.0, 123000.0},
    {"2mm", 134000.0, 149000.0}, {"1mm", 241000.0, 250000.0}, {"submm", 300000.0, 7500000.0},
};

// A decimal number as ADIF's Number type writes it: digits with at most one point.
bool plain_number(std::string_view s) {
    int digits = 0, points = 0;
    for (char c : s) {
        if (digit(c)) ++digits;
        else if (c == '.') ++points;
        else return false;
    }
    // Signs and exponents are refused above. "14." and ".5" pass; a lone "." fails for want of a
    // digit, and "1.234.5" for its second point.
    return digits > 0 && points <= 1;
}

// A number followed by an optional unit from a table (compared in any case, blanks
// between allowed): the number's text (a decimal comma as a point) and the unit's
// factor, 0 when the unit is none of the table's.
struct Unit {
    const char* name;
    double factor;
};
bool number_and_unit(std::string_view text, const Unit* units, size_t count, std::string& number,
                     double& factor) {
    std::string_view s = trimmed(text);
    size_t i = 0;
    while (i < s.size() && (digit(s[i]) || s[i] == '.' || s[i] == ',')) ++i;
    // The number is the leading run of digits, points and commas. Since each comma becomes a
    // point, "14,074" reads as 14.074, and "1,234.5" ends up with two points and is refused.
    number = std::string(s.substr(0, i));
    for (char& c : number)
        if (c == ',') c = '.';
    if (!plain_number(number)) return false;
    const std::string unit = upper(trimmed(s.substr(i)));
    if (unit.empty()) {
        // Without a unit the number is already in the caller's base unit, MHz for a frequency and
        // watts for a power.
        factor = 1;
        return true;
    }
    for (size_t u = 0; u < count; ++u)
        if (unit == units[u].name) {
            factor = units[u].factor;
            return true;
        }
    // With an unknown unit number is already filled in but factor is left as it was, so callers
    // must go by the return value.
    return false;
}

// A number in the shortest form: no trailing zeros after the point.
std::string number_text(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    // Zeros go before the point: "14.074000" becomes "14.074", and "7000.000000" becomes "7000."
    // and then "7000". The point keeps the zeros of the whole part from being stripped.
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// ---- the record ----

struct RecordBuilder {
    // The finished ADIF fields, in the order they were added.
    std::string text;
    // Messages for the user, one for each thing that could not be carried over as typed.
    std::vector<std::string> problems;
    std::string kept;            // what goes to COMMENT besides the comments themselves
    std::vector<std::string> changed; // fields written in ASCII other than as typed

    void add(std::string_view name, std::string_view data) {
        // Empty data writes no field, which lets adif_record pass blank fields, a missing submode
        // or an unknown band without testing them first.
        if (data.empty()) return;
        text += adif_field(name, data);
        text += ' ';
    }
    // Keep a field's text in COMMENT, told as a problem.
    void keep(const char* label, std::string_view value, const std::string& why) {
        // Several kept fields are joined by "; ", each led by its label, so the reader of COMMENT
        // can still tell which field a text came from.
        if (!kept.empty()) kept += "; ";
        kept += std::string(label) + ": " + std::string(value);
        problems.push_back(why + " (kept in COMMENT)");
    }
};

// A field's text, trimmed and in ASCII; a change to the text is noted.
std::string in_quotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

std::string field_text(const QsoRecord& r, int f, RecordBuilder& b) {
    bool changed = false;
    std::string s = adif_ascii(trimmed(r.field[f]), changed);
    if (r.field[f].find('\0') != std::string::npos)
        b.problems.push_back(std::string(QSO_LOG_LABELS[f]) + " " + in_quotes(s) + " holds a NUL byte (written as '?')");
    else if (changed)
        b.changed.push_back(std::string(QSO_LOG_LABELS[f]) + " " + in_quotes(s));
    return s;
}

// ---- date and times ----

// A moment as numbers, compared in order.
struct Moment {
    long y = 0, m = 0, d = 0, h = 0, min = 0, s = 0;
    auto operator<=>(const Moment&) const = default;
};

// The day after a date.
void next_day(Moment& t) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const long last = days[t.m - 1] + (t.m == 2 && leap(t.y) ? 1 : 0);
    if (++t.d <= last) return;
    t.d = 1;
    if (++t.m <= 12) return;
    t.m = 1;
    ++t.y;
}

// A time as typed, read: its moment on a date, whether it gave seconds, whether it said
// UTC; false when it cannot be read.
struct TimeRead {
    Moment at;
    bool seconds = false;
    bool marked_utc = false;
};
bool read_time(std::string_view text, const Moment& date, TimeRead& t) {
    std::string hhmm;
    if (!adif_time(text, hhmm, t.marked_utc)) return false;
    t.at = date;
    t.at.h = number_of(hhmm.substr(0, 2));
    t.at.min = number_of(hhmm.substr(2, 2));
    t.seconds = hhmm.size() == 6;
    t.at.s = t.seconds ? number_of(hhmm.substr(4, 2)) : 0;
    return true;
}

// A time's moment in UTC: as it is when it is UTC already, else put from the local
// clock into UTC; false when the system cannot place it.
bool in_utc(const TimeRead& t, AdifTimes times, Moment& out) {
    if (times == AdifTimes::utc || t.marked_utc) {
        out = t.at;
        return true;
    }
    const DosDateTime local{static_cast<int>(t.at.y), static_cast<int>(t.at.m), static_cast<int>(t.at.d),
                            static_cast<int>(t.at.h), static_cast<int>(t.at.min), static_cast<int>(t.at.s), 0};
    DosDateTime utc{};
    if (!clock_local_to_utc(local, utc)) return false;
    out = Moment{utc.year, utc.month, utc.day, utc.hour, utc.minute, utc.second};
    return true;
}

std::string date_of(const Moment& t) { return ymd(t.y, t.m, t.d); }
std::string time_of(const Moment& t, bool seconds) {
    char buf[48];
    if (seconds) std::snprintf(buf, sizeof buf, "%02ld%02ld%02ld", t.h, t.min, t.s);
    else std::snprintf(buf, sizeof buf, "%02ld%02ld", t.h, t.min);
    return buf;
}

// QSO_DATE, TIME_ON, QSO_DATE_OFF and TIME_OFF from the entry's date and times: both
// times in UTC on the entry's date, the end on the next day when it would come before
// the start (a QSO over midnight).
void add_date_and_times(RecordBuilder& b, const std::string* f, AdifTimes times) {
    std::string date, why;
    const bool dated = !f[DATE].empty() && adif_date(f[DATE], date, why);
    if (!f[DATE].empty() && !dated) b.keep(QSO_LOG_LABELS[DATE], f[DATE], why);
    Moment day;
    if (dated) day = Moment{number_of(date.substr(0, 4)), number_of(date.substr(4, 2)), number_of(date.substr(6, 2))};
    TimeRead read[2];
    bool ok[2] = {false, false};
    for (int i = 0; i < 2; ++i) {
        const int t = i == 0 ? TIME_ON : TIME_OFF;
        if (f[t].empty()) continue;
        ok[i] = read_time(f[t], day, read[i]);
        if (!ok[i])
            b.keep(QSO_LOG_LABELS[t], f[t],
                   std::string(i == 0 ? "time on " : "time off ") + in_quotes(f[t]) + " cannot be read");
    }
    // Without a date a local time cannot be put into UTC: it is written as it was typed.
    if (!dated) {
        for (int i = 0; i < 2; ++i) {
            if (!ok[i]) continue;
            if (times == AdifTimes::local && !read[i].marked_utc)
                b.problems.push_back(std::string(i == 0 ? "time on " : "time off ") + in_quotes(f[i ? TIME_OFF : TIME_ON]) +
                                     " has no date to put it into UTC with (written as typed)");
            b.add(i == 0 ? "TIME_ON" : "TIME_OFF", time_of(read[i].at, read[i].seconds));
        }
        return;
    }
    Moment on, off;
    if (ok[0] && !in_utc(read[0], times, on)) {
        b.keep(QSO_LOG_LABELS[TIME_ON], f[TIME_ON], "time on " + in_quotes(f[TIME_ON]) + " cannot be put into UTC");
        ok[0] = false;
    }
    if (ok[1]) {
        bool placed = in_utc(read[1], times, off);
        if (placed && ok[0] && off < on) {
            next_day(read[1].at);
            placed = in_utc(read[1], times, off);
        }
        if (!placed) {
            b.keep(QSO_LOG_LABELS[TIME_OFF], f[TIME_OFF],
                   "time off " + in_quotes(f[TIME_OFF]) + " cannot be put into UTC");
            ok[1] = false;
        }
    }
    // The date is the start's, in UTC when the start is known.
    const std::string start_date = ok[0] ? date_of(on) : date;
    b.add("QSO_DATE", start_date);
    if (ok[0]) b.add("TIME_ON", time_of(on, read[0].seconds));
    if (ok[1]) {
        if (date_of(off) != start_date) b.add("QSO_DATE_OFF", date_of(off));
        b.add("TIME_OFF", time_of(off, read[1].seconds));
    }
}

} // namespace

// The length counts the bytes of data, so the data must be in its final form here: "CW" under MODE
// gives <MODE:2>CW. Readers go by that length, so a '<' inside the data does no harm.
std::string adif_field(std::string_view name, std::string_view data) {
    return "<" + std::string(name) + ":" + std::to_string(data.size()) + ">" + std::string(data);
}

std::string adif_header(std::string_view about, const DosDateTime& t) {
    std::string line(about);
    // This line stands outside any field and has no length to protect it. A '<' from a file's path
    // would be taken for the start of a tag, so it becomes '?', as do control and non-ASCII
    // characters.
    for (char& c : line)
        if (c == '<' || static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    char stamp[32];
    // ADIF wants the date and the time as eight and six digits with a blank between, as in
    // "20261220 110000".
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d %02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return line + "\n" + adif_field("ADIF_VER", ADIF_VERSION) + "\n" + adif_field("PROGRAMID", QUORREL_NAME) +
           "\n" + adif_field("PROGRAMVERSION", QUORREL_VERSION) + "\n" +
           adif_field("CREATED_TIMESTAMP", stamp) + "\n<EOH>\n\n";
}

std::string adif_ascii(std::string_view cp437, bool& changed) {
    std::string out;
    // Cleared on entry, so the flag tells of this text alone and does not add up over several
    // calls.
    changed = false;
    for (char ch : cp437) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F) {
            out += ch;
            continue;
        }
        changed = true;
        const char* plain = nullptr;
        // The table starts at 0x80, so 0x81 takes entry 1, "u". Its null entries, and bytes
        // outside it other than 0xE1, come out as "?". One byte can become two letters ("ae",
        // "ss"), so lengths must be counted after this conversion.
        if (c >= 0x80 && c <= 0xA5) plain = CP437_LETTERS[c - 0x80];
        else if (c == 0xE1) plain = "ss";
        out += plain ? plain : "?";
    }
    return out;
}

bool adif_date(std::string_view text, std::string& out, std::string& why) {
    const std::string_view s = trimmed(text);
    // Set before any parsing so that each early return already has its message. It is left filled
    // on success too and means something only when the result is false; out is written only on
    // success.
    why = "date " + in_quotes(s) + " cannot be read";
    const DateWords w = date_words(s);
    if (w.odd) return false;
    // -1 marks a part not found. number_of returns the same for bad digits, so one test at the end
    // catches both.
    long y = -1, m = -1, d = -1;
    const std::vector<std::string>& v = w.words;
    if (v.size() == 1 && v[0].size() == 8 && number_of(v[0]) >= 0) {
        // Already YYYYMMDD.
        y = number_of(v[0].substr(0, 4));
        // number_of took the whole word above, so these slices are known to be digits: 20261220
        // gives 2026, 12 and 20.
        m = number_of(v[0].substr(4, 2));
        d = number_of(v[0].substr(6, 2));
    } else if (v.size() == 3 && month_named(v[1]) && v[2].size() == 4) {
        // 20 Dec 2026 (the form's ALT-D), 20-Dec-2026
        d = number_of(v[0]);
        m = month_named(v[1]);
        y = number_of(v[2]);
    } else if (v.size() == 3 && month_named(v[0]) && v[2].size() == 4) {
        // Dec 20 2026, December 20, 2026
        m = month_named(v[0]);
        d = number_of(v[1]);
        y = number_of(v[2]);
    } else if (v.size() == 3 && number_of(v[0]) >= 0 && number_of(v[1]) >= 0 && number_of(v[2]) >= 0 &&
               w.separators.size() <= 1) {
        const long a = number_of(v[0]), b = number_of(v[1]), c = number_of(v[2]);
        // Stands in as a blank when only blanks parted the words, which then follow the same rules
        // as '/' and '-'.
        const char sep = w.separators.empty() ? ' ' : w.separators[0];
        if (v[0].size() == 4 && v[1].size() <= 2 && v[2].size() <= 2) {
            // 2026-12-20, 2026/12/20, 2026.12.20
            y = a, m = b, d = c;
        } else if (v[2].size() == 4 && v[0].size() <= 2 && v[1].size() <= 2) {
            // In figures with the year last, a value above 12 can only be the day: 20/12/2026 and
            // 12/20/2026 both give 20 December.
            y = c;
            if (sep == '.') {
                // 20.12.2026: day first, as wherever the point is written
                d = a, m = b;
            } else if (a > 12 && b <= 12) {
                d = a, m = b;
            } else if (b > 12 && a <= 12) {
                m = a, d = b;
            } else if (a == b) {
                // With equal numbers the order makes no difference: 5/5/2026 is 5 May either way.
                d = a, m = b;
            } else {
                // 5/6/2026 could be 5 June or May 6, so it is refused with a message of its own
                // instead of guessed at.
                why = "date " + in_quotes(s) + " could be day/month or month/day";
                return false;
            }
        }
    }
    // Dates of no known shape arrive here with y still -1. That includes years of two digits, such
    // as 20/12/26, and real shapes with impossible days, such as 31 Feb 2026, fail in valid_date.
    if (y < 0 || m < 0 || d < 0 || !valid_date(y, m, d)) return false;
    out = ymd(y, m, d);
    return true;
}

bool adif_time(std::string_view text, std::string& out) {
    bool marked_utc = false;
    return adif_time(text, out, marked_utc);
}

bool adif_time(std::string_view text, std::string& out, bool& marked_utc) {
    std::string_view s = trimmed(text);
    marked_utc = false;
    // A mark of UTC after the time: "1230z", "12:30 UTC".
    for (const char* zone : {"UTC", "GMT", "Z"}) {
        const size_t n = std::string_view(zone).size();
        if (s.size() > n && equal_nocase(s.substr(s.size() - n), zone)) {
            s = trimmed(s.substr(0, s.size() - n));
            marked_utc = true;
            break;
        }
    }
    long h = -1, m = -1, sec = -1;
    const size_t sep = s.find_first_of(":.h");
    if (sep == std::string_view::npos) {
        // 930, 1230, 123045
        if (number_of(s) < 0) return false;
        if (s.size() == 3 || s.size() == 4) {
            h = number_of(s.substr(0, s.size() - 2));
            m = number_of(s.substr(s.size() - 2));
        } else if (s.size() == 6) {
            h = number_of(s.substr(0, 2));
            m = number_of(s.substr(2, 2));
            sec = number_of(s.substr(4, 2));
        } else {
            return false;
        }
    } else {
        // 12:30, 9:30, 12:30:45, 12.30
        const char c = s[sep];
        const std::string_view first = s.substr(0, sep), rest = s.substr(sep + 1);
        const size_t sep2 = rest.find(c);
        const std::string_view mins = rest.substr(0, sep2);
        if (first.empty() || first.size() > 2 || mins.size() != 2) return false;
        h = number_of(first);
        m = number_of(mins);
        if (sep2 != std::string_view::npos) {
            const std::string_view secs = rest.substr(sep2 + 1);
            if (secs.size() != 2) return false;
            sec = number_of(secs);
            if (sec < 0) return false;
        }
    }
    if (h < 0 || h > 23 || m < 0 || m > 59 || sec > 59) return false;
    char buf[48];
    if (sec >= 0) std::snprintf(buf, sizeof buf, "%02ld%02ld%02ld", h, m, sec);
    else std::snprintf(buf, sizeof buf, "%02ld%02ld", h, m);
    out = buf;
    return true;
}

bool adif_mode(std::string_view text, std::string& mode, std::string& submode) {
    const std::string key = mode_key(text);
    if (key.empty()) return false;
    for (const ModeName& n : MODE_NAMES) {
        // The table's names go through mode_key too, because some are spelt with blanks and
        // slashes, such as "OLIVIA 8/250".
        if (mode_key(n.name) != key) continue;
        mode = n.mode;
        submode = n.submode;
        return true;
    }
    return false;
}

bool adif_frequency(std::string_view text, std::string& mhz) {
    static const Unit units[] = {{"MHZ", 1}, {"KHZ", 0.001}, {"GHZ", 1000}};
    std::string number;
    double factor = 0;
    if (!number_and_unit(text, units, std::size(units), number, factor)) return false;
    // A number in MHz keeps its digits as typed, so "14.070" does not lose its last zero. Others
    // are converted: 14074 kHz times 0.001 becomes "14.074".
    mhz = factor == 1 ? number : number_text(std::strtod(number.c_str(), nullptr) * factor);
    return true;
}

std::string adif_band(std::string_view mhz) {
    if (!plain_number(mhz)) return {};
    // strtod needs a terminated string, which a view does not promise, hence the copy.
    const double f = std::strtod(std::string(mhz).c_str(), nullptr);
    // The first band that holds the frequency wins. Both edges count, so 54.0 is 6m, and 5m starts
    // just above it at 54.000001. A frequency between bands gives an empty name.
    for (const Band& b : BANDS)
        if (f >= b.lower && f <= b.upper) return b.name;
    return {};
}

bool adif_power(std::string_view text, std::string& watts) {
    // Units are compared in upper case, so "mW" and "MW" are one and mean milliwatts: "500 mW"
    // gives 0.5.
    static const Unit units[] = {{"W", 1}, {"WATT", 1}, {"WATTS", 1}, {"KW", 1000}, {"MW", 0.001}};
    std::string number;
    double factor = 0;
    if (!number_and_unit(text, units, std::size(units), number, factor)) return false;
    watts = factor == 1 ? number : number_text(std::strtod(number.c_str(), nullptr) * factor);
    return true;
}

AdifRecord adif_record(const QsoRecord& r, std::string_view station_call, AdifTimes times) {
    RecordBuilder b;
    std::string f[FIELDS];
    for (int i = 0; i < FIELDS; ++i) f[i] = field_text(r, i, b);

    b.add("CALL", upper(f[CALLSIGN]));
    add_date_and_times(b, f, times);
    std::string out;
    if (!f[FREQUENCY].empty()) {
        if (adif_frequency(f[FREQUENCY], out)) {
            const std::string band = adif_band(out);
            if (band.empty())
                b.problems.push_back("frequency " + in_quotes(f[FREQUENCY]) + " is in no band (FREQ " + out +
                                     " written without BAND)");
            b.add("BAND", band);
            b.add("FREQ", out);
        } else {
            b.keep(QSO_LOG_LABELS[FREQUENCY], f[FREQUENCY],
                   "frequency " + in_quotes(f[FREQUENCY]) + " is no number of MHz");
        }
    }
    if (!f[MODE].empty()) {
        std::string mode, submode;
        if (adif_mode(f[MODE], mode, submode)) {
            b.add("MODE", mode);
            b.add("SUBMODE", submode);
        } else {
            b.keep(QSO_LOG_LABELS[MODE], f[MODE], "mode " + in_quotes(f[MODE]) + " is none of ADIF's");
        }
    }
    if (!f[POWER].empty()) {
        if (adif_power(f[POWER], out)) b.add("TX_PWR", out);
        else b.keep(QSO_LOG_LABELS[POWER], f[POWER], "power " + in_quotes(f[POWER]) + " is no number of watts");
    }
    b.add("RST_RCVD", f[RPT_RCVD]);
    b.add("RST_SENT", f[RPT_SENT]);
    b.add("QTH", f[QTH]);
    b.add("NAME", f[NAME]);
    // "via DL1ABC" names the QSL route; anything else is a message for the card.
    std::string_view qsl = f[QSL_INFO];
    for (const char* lead : {"QSL VIA ", "VIA "}) {
        const size_t n = std::string_view(lead).size();
        if (qsl.size() > n && starts_with_nocase(qsl, lead)) {
            b.add("QSL_VIA", trimmed(qsl.substr(n)));
            qsl = {};
            break;
        }
    }
    b.add("QSLMSG", qsl);
    std::string comment = f[COMMENTS];
    if (!b.kept.empty()) comment += (comment.empty() ? "" : "; ") + b.kept;
    b.add("COMMENT", comment);
    b.add("STATION_CALLSIGN", upper(trimmed(station_call)));
    if (!b.changed.empty()) {
        std::string what;
        for (const std::string& c : b.changed) what += (what.empty() ? "" : ", ") + c;
        b.problems.push_back("written in ASCII as " + what);
    }
    b.text += "<EOR>\n";
    return {b.text, b.problems};
}

namespace {

// One entry of a QSO log file as it is read: its fields, where it began, and what in
// it is not a field line.
struct LogEntry {
    QsoRecord record;
    // The number of the entry's first line, counted from 1; 0 marks an entry with nothing in it
    // yet.
    int line = 0;
    // -1 lies below all field numbers, so whichever field comes first is accepted into a fresh
    // entry.
    int last_field = -1;
    std::vector<std::string> problems;
    bool empty() const { return line == 0; }
};

// The field a line of the file gives, and its text; -1 when the line is no field line.
int field_line(const std::string& line, std::string& text) {
    for (int f = 0; f < FIELDS; ++f) {
        const std::string label = std::string(QSO_LOG_LABELS[f]) + ":";
        // The label must stand at the very start of the line, in the same case and with its colon;
        // an indented or respelt one is no field line.
        if (line.compare(0, label.size(), label) != 0) continue;
        if (line.size() == label.size()) {
            text.clear();
            return f;
        }
        // One blank belongs to the format and is dropped; further blanks stay in the text until
        // adif_record trims it. Without the blank the line is no field line.
        if (line[label.size()] != ' ') continue;
        text = line.substr(label.size() + 1);
        return f;
    }
    return -1;
}

// The longest line of a QSO log kept; what follows on a longer line is passed over.
constexpr size_t LINE_MOST = 4096;

// A whole line of the file (read in pieces of up to 511 characters), without its end;
// long tells whether it was cut at LINE_MOST characters.
bool whole_line(TextFile& f, std::string& line, bool& long_line) {
    line.clear();
    long_line = false;
    std::string piece;
    bool any = false;
    while (tf_gets(f, piece)) {
        any = true;
        const bool ends = !piece.empty() && piece.back() == '\n';
        if (ends) piece.pop_back();
        if (line.size() + piece.size() > LINE_MOST) {
            long_line = true;
            piece.resize(LINE_MOST - std::min(LINE_MOST, line.size()));
        }
        line += piece;
        if (ends) return true;
    }
    return any;
}

} // namespace

AdifConversion adif_convert_log(const std::string& path, std::string_view station_call,
                                const DosDateTime& created_utc, AdifTimes times) {
    AdifConversion c;
    TextFile f;
    std::string reason;
    const bool from_stdin = path == "-";
    const ReadOpen opened = from_stdin ? tf_open_stdin(f, ADIF_LOG_MOST, reason)
                                       : tf_open_regular(f, path, ADIF_LOG_MOST, reason);
    if (opened != ReadOpen::opened) {
        c.status = ADIF_NOT_A_LOG;
        c.messages.push_back("cannot be read: " + (reason.empty() ? std::string("no such file") : reason));
        return c;
    }
    std::string line;
    bool long_line = false;
    if (!whole_line(f, line, long_line) || line.compare(0, QSO_LOG_HEADER_LEN, QSO_LOG_HEADER) != 0) {
        tf_close(f);
        c.status = ADIF_NOT_A_LOG;
        c.messages.push_back(std::string("is not a QSO log: its first line is not \"") + QSO_LOG_HEADER + "\"");
        return c;
    }
    c.text = adif_header((from_stdin ? std::string("QSO log") : "QSO log " + path) + " in ADIF, from " + QUORREL_NAME,
                         created_utc);

    LogEntry entry;
    auto finish = [&]() {
        if (entry.empty()) return;
        ++c.entries;
        AdifRecord rec = adif_record(entry.record, station_call, times);
        c.text += rec.text;
        std::vector<std::string> problems = entry.problems;
        // Logbooks refuse a record without CALL; it is written all the same, so that
        // nothing is lost.
        if (trimmed(entry.record.field[CALLSIGN]).empty()) problems.push_back("no callsign (a record without CALL)");
        problems.insert(problems.end(), rec.problems.begin(), rec.problems.end());
        if (!problems.empty()) {
            c.status = ADIF_NOT_WHOLE;
            bool changed = false;
            const std::string call = adif_ascii(trimmed(entry.record.field[CALLSIGN]), changed);
            std::string msg = "entry " + std::to_string(c.entries) + " (line " + std::to_string(entry.line) +
                              (call.empty() ? "" : ", " + call) + "): ";
            for (size_t i = 0; i < problems.size(); ++i) msg += (i ? "; " : "") + problems[i];
            c.messages.push_back(msg);
        }
        entry = LogEntry{};
    };
    int number = 1;
    while (whole_line(f, line, long_line)) {
        ++number;
        if (long_line) {
            if (entry.empty()) entry.line = number;
            entry.problems.push_back("line " + std::to_string(number) + " is longer than " +
                                     std::to_string(LINE_MOST) + " characters (cut there)");
        }
        if (trimmed(line).empty()) {
            finish();
            continue;
        }
        std::string text;
        const int field = field_line(line, text);
        // Fields come in their order: one that does not follow the last begins a new
        // entry (the empty lines between the two are missing).
        if (field >= 0 && field <= entry.last_field) finish();
        if (entry.empty()) entry.line = number;
        if (field >= 0) {
            entry.record.field[field] = text;
            entry.last_field = field;
        } else {
            // Not a line of the QSO logger's: kept with the comments.
            std::string& comments = entry.record.field[COMMENTS];
            comments += (comments.empty() ? "" : "; ") + line;
            entry.problems.push_back("line " + std::to_string(number) + " is no field (kept in COMMENT)");
        }
    }
    finish();
    const int error = f.error;
    const bool cut = f.cut;
    tf_close(f);
    if (error != 0 || cut) {
        c = AdifConversion{};
        c.status = ADIF_NOT_A_LOG;
        c.messages.push_back("cannot be read: " + (cut ? "longer than " + std::to_string(ADIF_LOG_MOST >> 20) + " MB"
                                                       : tf_error_text(error)));
    }
    return c;
}

int adif_append_entry(const std::string& path, const QsoRecord& r, std::string_view station_call,
                      const DosDateTime& created_utc, AdifTimes times) {
    const std::string record = adif_record(r, station_call, times).text;
    const std::string header = adif_header(std::string("QSO log in ADIF, from ") + QUORREL_NAME, created_utc);
    // A new file: made afresh with the header.
    int error = tf_write_record(path, header + record, RecordMode::create);
    if (error != EEXIST) return error;
    // One that is there: the header too while it is empty.
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    const bool empty = !ec && size == 0;
    return tf_write_record(path, empty ? header + record : record, RecordMode::append);
}

// Without a call set the result is empty, and adif_record then leaves out STATION_CALLSIGN.
std::string adif_station_call() { return g_config.mycall_set ? g_config.mycall : std::string(); }

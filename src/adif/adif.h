// The QSO log in ADIF, the Amateur Data Interchange Format that logbook programs,
// contest loggers and QSL services read, in its ADI text form (version 3.1): a header,
// then one record per QSO entry with its fields in ADIF's own forms (dates YYYYMMDD,
// times HHMM or HHMMSS, ADIF's mode and band names, frequencies in MHz), in ASCII.
// Converts a whole QSO log file (quorrel --adif) and appends each entry to an ADIF file
// as it is saved (ADIFLOG). The module keeps no state.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/qso_record.h"
#include "platform/dos/clock.h"

// The version of ADIF the files are written in.
constexpr const char* ADIF_VERSION = "3.1.4";

// One data specifier, "<NAME:length>data", the length in bytes.
std::string adif_field(std::string_view name, std::string_view data);
// The header: a line of text, ADIF_VER, PROGRAMID, PROGRAMVERSION, CREATED_TIMESTAMP
// (UTC) and <EOH>. about is what the text line says the file holds ('<' in it, which
// would start a field, shows as '?').
std::string adif_header(std::string_view about, const DosDateTime& created_utc);

// What clock an entry's date and times were read from: the local clock (put into UTC
// with the offset of the machine's time zone in force on the entry's date, summer time
// included), or UTC already. A time marked as UTC ("1230z", "12:30 UTC") is taken as
// UTC either way.
enum class AdifTimes { utc, local };

// One QSO entry as an ADIF record: its text (the fields, <EOR> and a line end), and
// what could not go into its ADIF field as it stands (each a short text for the user;
// none when the entry was converted whole). Whatever a field could not take is kept in
// COMMENT, so nothing is dropped. An end on a later date than the start (over midnight,
// or after the move to UTC) gives QSO_DATE_OFF.
struct AdifRecord {
    std::string text;
    std::vector<std::string> problems;
};
AdifRecord adif_record(const QsoRecord& r, std::string_view station_call, AdifTimes times = AdifTimes::utc);

// The pieces of a record. A date as YYYYMMDD from the form's date texts: the ALT-D
// form "20 Dec 2026", month names, 2026-12-20, 20.12.2026, and 12/20/2026 or 20/12/2026
// where day and month cannot be mistaken; why when it cannot be read.
bool adif_date(std::string_view text, std::string& out, std::string& why);
// A time of day as HHMM or HHMMSS ("12:30", "1230", "12:30:45", "1230z"); marked_utc
// tells whether the text said it is UTC.
bool adif_time(std::string_view text, std::string& out);
bool adif_time(std::string_view text, std::string& out, bool& marked_utc);
// A mode as ADIF names it, with its submode where ADIF has one (AMTOR FEC is TOR and
// AMTORFEC, USB is SSB and USB); false for a mode ADIF does not know.
bool adif_mode(std::string_view text, std::string& mode, std::string& submode);
// A frequency in MHz as written (a decimal comma taken as a point, a unit of kHz, MHz
// or GHz allowed), and the ADIF band that holds it (empty when none does).
bool adif_frequency(std::string_view text, std::string& mhz);
std::string adif_band(std::string_view mhz);
// A power in watts ("100", "100 W", "1.5 kW").
bool adif_power(std::string_view text, std::string& watts);
// Text of the form (CP437) in ASCII: a letter with a mark becomes its plain letter
// (ü u, é e, ß ss), any other byte outside printable ASCII '?'; changed tells whether
// anything was changed.
std::string adif_ascii(std::string_view cp437, bool& changed);

// How converting a QSO log file went: every entry whole, some not whole (each told in
// messages), or no QSO log at all (a file that cannot be read, or whose first line is
// not a QSO log's header; nothing converted). The path "-" is the standard input. Only
// a regular file of at most ADIF_LOG_MOST bytes, or a pipe that gives no more than that,
// is read.
constexpr int ADIF_WHOLE = 0, ADIF_NOT_WHOLE = 1, ADIF_NOT_A_LOG = 2;
struct AdifConversion {
    int status = ADIF_WHOLE;
    std::string text;                  // the ADIF file, '\n' line ends
    std::vector<std::string> messages; // one a line, for standard error
    int entries = 0;
};
constexpr long long ADIF_LOG_MOST = 64LL << 20;
AdifConversion adif_convert_log(const std::string& path, std::string_view station_call,
                                const DosDateTime& created_utc, AdifTimes times = AdifTimes::utc);
// Append one entry's record to an ADIF file, the header first when the file is new or
// empty; the record reaches the file whole or not at all. 0, or the system's error
// number.
int adif_append_entry(const std::string& path, const QsoRecord& r, std::string_view station_call,
                      const DosDateTime& created_utc, AdifTimes times = AdifTimes::utc);
// The station's callsign for STATION_CALLSIGN: MYCALL when the configuration set it,
// else empty.
std::string adif_station_call();

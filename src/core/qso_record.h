// The record of one QSO: the thirteen text fields of the QSO logger's form. Every
// window holds one (in the window table); the QSO logger fills it. Also the form the
// record takes in a QSO log file, which the logger writes and the ADIF converter reads.
#pragma once
#include <string>

struct QsoRecord {
    std::string field[13];
};

// A QSO log file starts with this header line; a file counts as one when the first
// QSO_LOG_HEADER_LEN characters of its first line are these (case matters).
constexpr const char* QSO_LOG_HEADER = "*** Quorrel QSO LOG ***";
constexpr int QSO_LOG_HEADER_LEN = 23;
// Each non-empty field of an entry is a line of its label, ": " and the text; the entry
// ends with two empty lines.
constexpr const char* QSO_LOG_LABELS[13] = {
    "Callsign", "Frequency", "Date",     "Time_on",  "Time_off", "Mode",    "Power",
    "RPT RCVD", "RPT SENT",  "QTH",      "Name",     "QSL Info", "Comments",
};

// The record of an open text file: the stream it is written through. The operations
// on it (DOS line ends, pieces of 511 characters) are the platform's
// (platform/dos/textfile.h); the record lives here so that the window table can hold
// a window's log file.
#pragma once
#include <cstdio>

struct TextFile {
    std::FILE* fp = nullptr;
};

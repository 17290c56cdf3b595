// The record of an open text file: the stream it is written through and, for reading,
// its limit and how reading ended. The operations on it (DOS line ends, pieces of 511
// characters) are the platform's (platform/dos/textfile.h).
#pragma once
#include <cstdio>
#include <string>

struct TextFile {
    std::FILE* fp = nullptr;
    long long limit = -1; // bytes tf_gets reads in all; -1: no limit
    long long taken = 0;  // bytes tf_gets has read
    bool cut = false;     // reading stopped at the limit
    int error = 0;        // the system's error number of a failed read, else 0
    std::string ahead;    // bytes read ahead and given back, read before the stream
};

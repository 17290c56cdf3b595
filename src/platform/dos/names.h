// File-name completion: the names in a folder that go on from a half-typed file name,
// as a shell's Tab finds them.
#pragma once
#include <string>
#include <vector>

struct NameCompletion {
    // The typed name taken as far as every name that fits agrees (with '/' after a
    // folder that is the only one); the typed name itself when nothing fits.
    std::string completed;
    // The names that fit, sorted, a folder's with '/' after it.
    std::vector<std::string> choices;
};

// Complete a typed name (UTF-8; a leading "~/" is the home folder, and is kept) from the
// folder it names, or the current folder. Names beginning with '.' fit only a typed
// part that begins with '.'.
NameCompletion complete_file_name(const std::string& typed);

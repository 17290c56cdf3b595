// A reader of ADIF's ADI form, written for the tests from the format's grammar alone (not
// the program's converter): an optional header (any text not starting with '<', its
// data specifiers, <EOH>), then records of data specifiers each ended by <EOR>. A data
// specifier is '<' NAME ':' LENGTH [':' TYPE] '>' and LENGTH bytes of data; names and
// the two tags are matched in any case. It refuses what a logbook program would choke
// on: a malformed tag, a length that runs past the end or leaves the next tag out of
// step, a field twice in a record, fields after the last <EOR>.
#pragma once
#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace adifread {

using Fields = std::map<std::string, std::string>; // names in upper case

struct File {
    bool ok = false;
    std::string error;
    bool has_header = false;
    Fields header;
    std::vector<Fields> records;
};

inline std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

inline File read(const std::string& t) {
    File f;
    auto fail = [&](const std::string& why, size_t at) {
        f.ok = false;
        f.error = why + " at byte " + std::to_string(at);
        return f;
    };
    size_t i = 0;
    bool in_header = !t.empty() && t[0] != '<';
    f.has_header = in_header;
    if (in_header) {
        i = t.find('<');
        if (i == std::string::npos) return fail("a header without <EOH>", 0);
    }
    Fields current;
    while (i < t.size()) {
        if (t[i] != '<') {
            // Between data specifiers only blanks and line ends are expected here: any
            // other byte means a length was wrong.
            if (!std::isspace(static_cast<unsigned char>(t[i]))) return fail("a byte outside any field", i);
            ++i;
            continue;
        }
        const size_t close = t.find('>', i);
        if (close == std::string::npos) return fail("a tag without '>'", i);
        const std::string tag = t.substr(i + 1, close - i - 1);
        const size_t colon = tag.find(':');
        if (colon == std::string::npos) {
            const std::string name = upper(tag);
            if (name == "EOH" && in_header) {
                f.header = current;
                current.clear();
                in_header = false;
            } else if (name == "EOR" && !in_header) {
                f.records.push_back(current);
                current.clear();
            } else {
                return fail("a tag <" + tag + "> out of place", i);
            }
            i = close + 1;
            continue;
        }
        const std::string name = upper(tag.substr(0, colon));
        if (name.empty() || name.find_first_of(" ,<{}") != std::string::npos) return fail("a bad field name", i);
        std::string length = tag.substr(colon + 1);
        const size_t type = length.find(':');
        if (type != std::string::npos) {
            if (length.size() - type != 2 || !std::isalpha(static_cast<unsigned char>(length[type + 1])))
                return fail("a bad data type", i);
            length.resize(type);
        }
        if (length.empty() || length.find_first_not_of("0123456789") != std::string::npos)
            return fail("a bad length", i);
        const size_t n = std::stoul(length);
        if (close + 1 + n > t.size()) return fail("data past the end", i);
        if (current.count(name)) return fail("the field " + name + " twice", i);
        current[name] = t.substr(close + 1, n);
        i = close + 1 + n;
    }
    if (in_header) return fail("a header without <EOH>", t.size());
    if (!current.empty()) return fail("fields after the last <EOR>", t.size());
    f.ok = true;
    return f;
}

} // namespace adifread

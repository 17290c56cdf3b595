// Folders of a test's own under the temporary folder ($TMPDIR, else /tmp): each made
// afresh with a name no other test or run shares, so that the fixture that made it can
// remove it whole when the test is done.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace testdir {

// A new empty folder named prefix-XXXXXX; an empty path when none could be made.
inline std::filesystem::path make(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) return {};
    return std::filesystem::path(name.data());
}

// A folder removed with everything in it, ignoring what is already gone.
inline void remove(const std::filesystem::path& dir) {
    if (dir.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

} // namespace testdir

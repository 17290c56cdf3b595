#include "platform/dos/names.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/dos/textfile.h"

NameCompletion complete_file_name(const std::string& typed) {
    namespace fs = std::filesystem;
    NameCompletion r;
    r.completed = typed;
    const size_t slash = typed.rfind('/');
    const std::string folder_part = slash == std::string::npos ? "" : typed.substr(0, slash + 1);
    const std::string start = typed.substr(folder_part.size());
    const std::string folder = folder_part.empty() ? "." : tf_user_path(folder_part);

    struct Fit {
        std::string name;
        bool folder;
    };
    std::vector<Fit> fits;
    std::error_code ec;
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.compare(0, start.size(), start) != 0) continue;
        if (name[0] == '.' && (start.empty() || start[0] != '.')) continue;
        std::error_code kind_error;
        fits.push_back({name, it->is_directory(kind_error)});
    }
    if (fits.empty()) return r;
    std::sort(fits.begin(), fits.end(), [](const Fit& a, const Fit& b) { return a.name < b.name; });
    for (const Fit& f : fits) r.choices.push_back(f.folder ? f.name + "/" : f.name);

    if (fits.size() == 1) {
        r.completed = folder_part + r.choices.front();
        return r;
    }
    // As far as every name agrees, never cutting a UTF-8 character.
    std::string common = fits.front().name;
    for (const Fit& f : fits) {
        size_t n = 0;
        while (n < common.size() && n < f.name.size() && common[n] == f.name[n]) ++n;
        common.resize(n);
    }
    size_t lead = common.size();
    while (lead > 0 && (static_cast<unsigned char>(common[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead > 0) {
        const auto b = static_cast<unsigned char>(common[lead - 1]);
        const size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        if (common.size() - (lead - 1) < need) common.resize(lead - 1);
    }
    if (common.size() > start.size()) r.completed = folder_part + common;
    return r;
}

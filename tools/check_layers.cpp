// The include-direction check: every #include of the files under src/ against the
// floors of cmake/layers.txt. A file may include its own folder's headers and those
// of lower floors; the standard library anywhere; other system headers only under
// src/platform/. Each offending line is named as file:line; the exit code is 1 when
// there is any.
//
// Usage: check_layers SRC_DIR LAYERS_FILE
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Layer {
    int floor;
    std::string folder; // under src/, without a trailing slash
};

bool read_layers(const std::string& path, std::vector<Layer>& layers) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        Layer l;
        if (words >> l.floor >> l.folder) layers.push_back(l);
    }
    return !layers.empty();
}

// The layer whose folder is the longest one beginning the path, or nullptr.
const Layer* layer_of(const std::vector<Layer>& layers, const std::string& path) {
    const Layer* best = nullptr;
    for (const Layer& l : layers) {
        const std::string prefix = l.folder + "/";
        if (path.compare(0, prefix.size(), prefix) == 0 &&
            (!best || l.folder.size() > best->folder.size()))
            best = &l;
    }
    return best;
}

// A standard library header: a bare lower-case name (<string>, <cstdio>).
bool standard_header(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// The target of an #include line and its delimiter ('"' or '<'); false for other lines.
bool include_of(const std::string& line, std::string& target, char& delim) {
    size_t p = line.find_first_not_of(" \t");
    if (p == std::string::npos || line[p] != '#') return false;
    p = line.find_first_not_of(" \t", p + 1);
    if (p == std::string::npos || line.compare(p, 7, "include") != 0) return false;
    p = line.find_first_not_of(" \t", p + 7);
    if (p == std::string::npos || (line[p] != '"' && line[p] != '<')) return false;
    delim = line[p];
    const char close = delim == '"' ? '"' : '>';
    size_t end = line.find(close, p + 1);
    if (end == std::string::npos) return false;
    target = line.substr(p + 1, end - p - 1);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: check_layers SRC_DIR LAYERS_FILE\n");
        return 2;
    }
    const fs::path src = argv[1];
    std::vector<Layer> layers;
    if (!read_layers(argv[2], layers)) {
        std::fprintf(stderr, "check_layers: cannot read the floors from %s\n", argv[2]);
        return 2;
    }

    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h"))
            files.push_back(fs::relative(entry.path(), src).generic_string());
    }
    std::sort(files.begin(), files.end());

    int faults = 0;
    auto fault = [&](const std::string& file, int line, const std::string& text) {
        std::printf("src/%s:%d: %s\n", file.c_str(), line, text.c_str());
        ++faults;
    };
    for (const std::string& file : files) {
        const Layer* own = layer_of(layers, file);
        if (!own) {
            fault(file, 1, "the file's folder has no floor in cmake/layers.txt");
            continue;
        }
        std::ifstream in(src / file);
        std::string line, target;
        char delim;
        for (int number = 1; std::getline(in, line); ++number) {
            if (!include_of(line, target, delim)) continue;
            if (delim == '<') {
                if (!standard_header(target) && own->folder.rfind("platform", 0) != 0)
                    fault(file, number, "<" + target + "> is a system header: only src/platform/ "
                                        "includes those");
                continue;
            }
            const Layer* other = layer_of(layers, target);
            if (!other) {
                fault(file, number, "\"" + target + "\" is in no folder of cmake/layers.txt");
            } else if (other != own && other->floor >= own->floor) {
                fault(file, number, "\"" + target + "\" (" + other->folder + ", floor " +
                                        std::to_string(other->floor) + ") is not below " +
                                        own->folder + " (floor " + std::to_string(own->floor) +
                                        ")");
            }
        }
    }
    if (faults == 0) std::printf("check_layers: %zu files, every include runs downward\n", files.size());
    return faults == 0 ? 0 : 1;
}

// The key-file loader: each input is a quorrel.key, loaded as at start-up. Every
// definition must keep to its 79 characters, and the table saved must load back with
// as many definitions.
#include "fuzz_support.h"

#include <fstream>

#include "fkeys/fkeys.h"

namespace {

void write_file(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz::work_dir() + "/quorrel.key";
    static const std::string saved = fuzz::work_dir() + "/saved.key";
    write_file(path, data, size);
    reset_fkeys();
    FUZZ_CHECK(load_key_file(path) == 0);
    FUZZ_CHECK(current_key_file() == path);
    const FunctionKeyTable table = g_fkeys.table;
    int defined = 0;
    for (int g = 0; g < FKEY_GROUPS; ++g)
        for (int k = 1; k <= FKEYS_PER_GROUP; ++k) {
            FUZZ_CHECK(fkey_text(g, k).size() <= FKEY_TEXT_MAX);
            if (!fkey_text(g, k).empty()) ++defined;
        }

    // What the table saves as loads again, with as many definitions (F1 is never saved).
    const std::string text = key_file_text(table);
    write_file(saved, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    FUZZ_CHECK(load_key_file(saved) == 0);
    int reloaded = 0;
    for (int g = 0; g < FKEY_GROUPS; ++g)
        for (int k = 1; k <= FKEYS_PER_GROUP; ++k)
            if (!fkey_text(g, k).empty()) ++reloaded;
    FUZZ_CHECK(reloaded == defined - (table.text[FKEY_PLAIN][0].empty() ? 0 : 1));
    reset_fkeys();
    return 0;
}

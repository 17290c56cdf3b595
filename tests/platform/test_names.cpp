// Completing a typed file name from its folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/dos/names.h"

namespace {

namespace fs = std::filesystem;

class NameCompletionTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        dir_ = fs::temp_directory_path() / ("quorrel-names-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir_);
        old_ = fs::current_path();
        fs::current_path(dir_);
        for (const char* f : {"Parrot.log", "Partial.txt", ".Parhidden", "Br\xC3\xA4.txt", "Br\xC3\xA9.txt",
                              "Br\xC3\xA4-2.txt", "only.one"})
            std::ofstream(f).put('x');
        fs::create_directories("Paris");
        fs::create_directories("deep/er");
        std::ofstream("deep/er/file.txt").put('x');
    }
    void TearDown() override {
        fs::current_path(old_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_, old_;
};

struct CompletionCase {
    const char* typed;
    std::string completed;
    std::vector<std::string> choices;
};

TEST_F(NameCompletionTest, Table) {
    const CompletionCase cases[] = {
        {"Par", "Par", {"Paris/", "Parrot.log", "Partial.txt"}},
        {"Parr", "Parrot.log", {"Parrot.log"}},
        {"Pari", "Paris/", {"Paris/"}},              // a folder gets its '/'
        {".P", ".Parhidden", {".Parhidden"}},        // hidden names only for a typed '.'
        {"o", "only.one", {"only.one"}},
        {"zz", "zz", {}},                            // nothing fits: as typed
        {"de", "deep/", {"deep/"}},
        {"deep/er/f", "deep/er/file.txt", {"file.txt"}}, // in the folder named
        {"nofolder/x", "nofolder/x", {}},
        // Names agree on "Br" and the first byte of ä and é: no half letter is taken.
        {"B", "Br", {"Br\xC3\xA4-2.txt", "Br\xC3\xA4.txt", "Br\xC3\xA9.txt"}},
        {"Br\xC3\xA4", "Br\xC3\xA4", {"Br\xC3\xA4-2.txt", "Br\xC3\xA4.txt"}},
    };
    for (const CompletionCase& c : cases) {
        const NameCompletion r = complete_file_name(c.typed);
        EXPECT_EQ(r.completed, c.completed) << c.typed;
        EXPECT_EQ(r.choices, c.choices) << c.typed;
    }
}

TEST_F(NameCompletionTest, HomeFolderIsKeptAsTyped) {
    const char* home = std::getenv("HOME");
    const std::string saved = home ? home : "";
    setenv("HOME", (dir_ / "deep").c_str(), 1);
    const NameCompletion r = complete_file_name("~/e");
    if (home) setenv("HOME", saved.c_str(), 1); else unsetenv("HOME");
    EXPECT_EQ(r.completed, "~/er/");
}

} // namespace

#include "platform/kit/cp437.h"

namespace {

// How a character shows on the CP437 screen: its glyph, the plain letter of an accented
// Latin letter the set lacks, else the small square.
TEST(GlyphOfCharacter, Table) {
    const struct {
        char32_t ch;
        uint8_t glyph;
    } cases[] = {
        {U'a', 'a'},    {0x00E9, 0x82}, {0x00DF, 0xE1}, {0x00C0, 'A'},  {0x00D8, 'O'},  {0x00F5, 'o'},
        {0x0141, 'L'},  {0x017E, 'z'},  {0x0131, 'i'},  {0x00A0, ' '},  {0x0414, 0xFE}, {0x20AC, 0xFE},
        {0xFFFD, 0xFE}, {0x01, 0x01},   {0x2592, 0xB1},
    };
    for (const auto& c : cases) EXPECT_EQ(cp437_glyph_of(c.ch), c.glyph) << std::hex << static_cast<int>(c.ch);
    EXPECT_EQ(cp437_glyphs_of_utf8("Br\xC3\xA4 \xC5\x81\xC3\xB3" "d\xC5\xBA \xFF"), "Br\x84 L\xA2" "dz \xFE");
}

} // namespace

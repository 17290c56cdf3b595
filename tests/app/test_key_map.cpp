// docs/map.md against the code: every row of the dispatch tables and of the input line's
// editing tables is in the map with its handler, every frame kind the receiver routes is
// there with its receive state, every test the map names exists, and the help pages
// name exactly the keys the tables have.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "dialogs/dialogs.h"
#include "host/host_fixture.h"
#include "host/receive.h"
#include "host/typing.h"

namespace {

namespace fs = std::filesystem;

fs::path source_dir() {
    const char* src = std::getenv("QUORREL_TEST_SRC");
    if (!src || !*src) src = QUORREL_SOURCE_DIR;
    return src;
}

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> split(const std::string& s, const std::string& sep) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t at; (at = s.find(sep, from)) != std::string::npos; from = at + sep.size())
        parts.push_back(s.substr(from, at - from));
    parts.push_back(s.substr(from));
    return parts;
}

std::string trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// A cell's names in backquotes, in order ("`a`, `b`" gives a and b).
std::vector<std::string> quoted(const std::string& cell) {
    std::vector<std::string> names;
    for (size_t a = cell.find('`'); a != std::string::npos; a = cell.find('`', a)) {
        const size_t b = cell.find('`', a + 1);
        if (b == std::string::npos) break;
        names.push_back(cell.substr(a + 1, b - a - 1));
        a = b + 1;
    }
    return names;
}

// One row of a table of the map, under the heading of its section.
struct MapRow {
    std::string section;
    std::vector<std::string> cells;
    int line;
};

std::vector<MapRow> map_rows() {
    std::vector<MapRow> rows;
    std::istringstream in(read_all(source_dir() / "docs/map.md"));
    std::string section, line;
    for (int n = 1; std::getline(in, line); ++n) {
        if (line.rfind("## ", 0) == 0) section = line.substr(3);
        if (line.rfind("| `", 0) != 0) continue;
        std::vector<std::string> cells = split(line.substr(1, line.size() - 2), " | ");
        for (std::string& c : cells) c = trimmed(c);
        rows.push_back({section, cells, n});
    }
    return rows;
}

std::vector<MapRow> section_rows(const std::string& section) {
    std::vector<MapRow> rows;
    for (MapRow& r : map_rows())
        if (r.section == section) rows.push_back(r);
    return rows;
}

const char* const KEYS_SECTION = "Extended keys";
const char* const EDITING_SECTION = "Keys that edit the input line";
const char* const FRAMES_SECTION = "Frames from the KAM (host mode)";

// Every test of tests/: "Suite.Name" of each TEST, TEST_F and TEST_P.
const std::set<std::string>& test_names() {
    static const std::set<std::string> names = [] {
        std::set<std::string> found;
        const std::regex test(R"(\bTEST(?:_F|_P)?\(\s*(\w+)\s*,\s*(\w+)\s*\))");
        for (const auto& e : fs::recursive_directory_iterator(source_dir() / "tests")) {
            if (e.path().extension() != ".cpp") continue;
            const std::string text = read_all(e.path());
            for (std::sregex_iterator m(text.begin(), text.end(), test), end; m != end; ++m)
                found.insert((*m)[1].str() + "." + (*m)[2].str());
        }
        return found;
    }();
    return names;
}

// A test the map names: an end-to-end script or a unit test.
bool test_exists(const std::string& name) {
    if (name.rfind("e2e/", 0) == 0) return fs::is_regular_file(source_dir() / "tests" / name);
    return test_names().count(name) == 1;
}

void expect_tests_exist(const MapRow& row, const std::string& cell) {
    const std::vector<std::string> tests = quoted(cell);
    EXPECT_FALSE(tests.empty()) << "map line " << row.line << " names no test";
    for (const std::string& t : tests) EXPECT_TRUE(test_exists(t)) << "map line " << row.line << ": " << t;
}

// The function a handler calls: its name, before any argument list.
std::string function_of(const std::string& handler) { return handler.substr(0, handler.find('(')); }

// A function is written in the module the map gives for it (its name and an argument
// list stand in one of the module's files).
bool in_module(const std::string& function, const std::string& module) {
    const fs::path dir = source_dir() / "src" / module;
    if (module.empty() || !fs::is_directory(dir)) return false;
    const std::regex call("\\b" + function + "\\(");
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string text = read_all(e.path());
        if (std::regex_search(text, call)) return true;
    }
    return false;
}

struct TableOfMode {
    KeyTable table;
    const char* mode;
};
constexpr TableOfMode TABLES[] = {
    {KeyTable::common, "both"}, {KeyTable::host, "host"}, {KeyTable::normal, "normal"}};

TEST(KeyMap, EveryDispatchRowIsInTheMapWithItsHandler) {
    const std::vector<MapRow> rows = section_rows(KEYS_SECTION);
    ASSERT_FALSE(rows.empty());
    size_t table_rows = 0;
    for (const TableOfMode& t : TABLES) {
        const KeyTableRows table = key_table(t.table);
        ASSERT_NE(table.rows, nullptr);
        table_rows += table.count;
        for (size_t i = 0; i < table.count; ++i) {
            const KeyCommand& k = table.rows[i];
            bool found = false;
            for (const MapRow& r : rows) {
                ASSERT_EQ(r.cells.size(), 6u) << "map line " << r.line;
                if (r.cells[0] != "`" + std::string(k.keys) + "`" || r.cells[1] != t.mode) continue;
                found = true;
                EXPECT_EQ(r.cells[2], k.what) << "map line " << r.line;
                EXPECT_EQ(r.cells[3], "`" + std::string(k.handler) + "`") << "map line " << r.line;
                EXPECT_TRUE(in_module(function_of(k.handler), r.cells[4]))
                    << "map line " << r.line << ": " << k.handler << " not in src/" << r.cells[4];
                expect_tests_exist(r, r.cells[5]);
            }
            EXPECT_TRUE(found) << k.keys << " (" << t.mode << ") is not in docs/map.md";
        }
    }
    // Nothing in the map that the tables lack (each table row is one map row).
    EXPECT_EQ(rows.size(), table_rows);
}

TEST(KeyMap, EveryEditingKeyIsInTheMapWithItsHandler) {
    const std::vector<MapRow> rows = section_rows(EDITING_SECTION);
    const std::vector<EditKeyName> keys = typing_edit_keys();
    ASSERT_FALSE(keys.empty());
    for (const EditKeyName& k : keys) {
        bool found = false;
        for (const MapRow& r : rows) {
            ASSERT_EQ(r.cells.size(), 4u) << "map line " << r.line;
            if (r.cells[0] != "`" + std::string(k.key) + "`") continue;
            found = true;
            EXPECT_EQ(r.cells[1], "`" + std::string(k.handler) + "`") << "map line " << r.line;
            EXPECT_TRUE(in_module(k.handler, r.cells[2])) << "map line " << r.line;
            expect_tests_exist(r, r.cells[3]);
        }
        EXPECT_TRUE(found) << k.key << " is not in docs/map.md";
    }
    EXPECT_EQ(rows.size(), keys.size());
}

// The receive states by the names the map gives them.
const std::map<std::string, uint8_t> STATE_NAMES = {
    {"rxstate::COMMAND", rxstate::COMMAND}, {"rxstate::DATA", rxstate::DATA},
    {"rxstate::MONITOR", rxstate::MONITOR}, {"rxstate::STATUS", rxstate::STATUS},
    {"rxstate::INFORMATION", rxstate::INFORMATION}, {"rxstate::ECHO", rxstate::ECHO},
};

class FrameMap : public hosttest::HostTest {
protected:
    // The receive state a frame of this kind starts in.
    uint8_t state_of_kind(uint8_t kind) {
        host_receive_reset();
        host_receive(FEND);
        host_receive(kind);
        const uint8_t state = g_rx.state;
        host_receive_reset();
        return state;
    }
};

TEST_F(FrameMap, EveryFrameKindIsInTheMapWithItsState) {
    enter_host();
    const std::vector<MapRow> rows = section_rows(FRAMES_SECTION);
    std::map<uint8_t, std::vector<uint8_t>> mapped; // kind -> the states the map names
    for (const MapRow& r : rows) {
        ASSERT_EQ(r.cells.size(), 5u) << "map line " << r.line;
        ASSERT_EQ(r.cells[0].size(), 5u) << "map line " << r.line; // `'C'`
        const uint8_t kind = static_cast<uint8_t>(r.cells[0][2]);
        for (const std::string& s : quoted(r.cells[1])) {
            ASSERT_EQ(STATE_NAMES.count(s), 1u) << "map line " << r.line << ": " << s;
            mapped[kind].push_back(STATE_NAMES.at(s));
        }
        ASSERT_FALSE(mapped[kind].empty()) << "map line " << r.line;
        for (const std::string& f : quoted(r.cells[2]))
            EXPECT_TRUE(in_module(f, r.cells[3])) << "map line " << r.line << ": " << f;
        expect_tests_exist(r, r.cells[4]);
    }
    // Data frames and echo frames are the receiver's own besides its routing table.
    EXPECT_EQ(mapped.count('D'), 1u);
    EXPECT_EQ(mapped.count('E'), 1u);
    // Every kind byte the receiver reads as other than data is in the map, with the state
    // it starts; every kind in the map starts one of the states the map names for it.
    for (int b = 0x20; b < 0x7F; ++b) {
        const uint8_t kind = static_cast<uint8_t>(b);
        const uint8_t state = state_of_kind(kind);
        const auto m = mapped.find(kind);
        if (m == mapped.end()) {
            EXPECT_EQ(state, rxstate::DATA) << "kind '" << char(b) << "' is not in docs/map.md";
            continue;
        }
        const std::vector<uint8_t>& states = m->second;
        EXPECT_NE(std::find(states.begin(), states.end(), state), states.end())
            << "kind '" << char(b) << "' starts state " << int(state);
    }
}

// The keys the help pages list: the names that begin a row or a column of a listing,
// before its text ("ALT-B      Send 'brag' file", "LEFT, RIGHT   Move ...").
std::set<std::string> help_keys() {
    static const std::string KEY =
        R"((?:(?:SHIFT|CTRL|ALT)-(?:F\d+(?:-F\d+)?|LEFT|RIGHT|[A-Z0-9=-])|F\d+(?:-F\d+)?|)"
        R"(UP-ARROW|DOWN-ARROW|LEFT|RIGHT|HOME|END|PgUp|PgDn|DEL|INS|ENTER|BACKSPACE|TAB|ESC))";
    const std::regex listing("^ *(" + KEY + "(?:, " + KEY + ")*) +[A-Z]");
    std::set<std::string> keys;
    for (int page = 0; page < 3; ++page) {
        for (const std::string& row : help_page(page).rows) {
            // The host page's two columns stand apart by a line-drawing character.
            std::string cell;
            std::vector<std::string> cells;
            for (char c : row + '\x80') {
                if (static_cast<uint8_t>(c) >= 0x80) {
                    cells.push_back(cell);
                    cell.clear();
                } else {
                    cell += c;
                }
            }
            for (const std::string& c : cells) {
                std::smatch m;
                if (!std::regex_search(c, m, listing)) continue;
                for (const std::string& k : split(m[1].str(), ", ")) keys.insert(k);
            }
        }
    }
    return keys;
}

TEST(KeyMap, HelpPagesNameExactlyTheKeysOfTheTables) {
    std::set<std::string> dispatch, editing;
    for (const TableOfMode& t : TABLES) {
        const KeyTableRows table = key_table(t.table);
        for (size_t i = 0; i < table.count; ++i)
            for (const std::string& k : split(table.rows[i].keys, ", ")) dispatch.insert(k);
    }
    for (const EditKeyName& k : typing_edit_keys()) editing.insert(k.key);

    const std::set<std::string> help = help_keys();
    for (const std::string& k : dispatch) EXPECT_EQ(help.count(k), 1u) << k << " is not in the help";
    for (const std::string& k : editing) EXPECT_EQ(help.count(k), 1u) << k << " is not in the help";
    for (const std::string& k : help)
        EXPECT_TRUE(dispatch.count(k) || editing.count(k)) << "the help names " << k << ", which no table has";
}

} // namespace

// A fixture for the pop-ups: the host-mode test set-up (headless screen, recording
// speaker, fresh records, the window table) plus pictures of the screen taken while a
// dialog waits. The headless keyboard answers ESC when no key is queued, after running
// the kit's idle function; the fixture's idle function takes the picture then, so a
// test queues the keys that lead up to the moment it wants to see and nothing after.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/statusbar.h"
#include "host/host_fixture.h"
#include "platform/dos/clock.h"
#include "platform/kit/kit.h"

namespace dialogtest {

// The composed screen at one moment: glyphs and attributes per row.
struct Shot {
    std::vector<std::string> rows;
    std::vector<std::vector<uint8_t>> attrs;

    std::string span(int col, int row, int len) const {
        return rows[static_cast<size_t>(row)].substr(static_cast<size_t>(col), static_cast<size_t>(len));
    }
    uint8_t ch(int col, int row) const {
        return static_cast<uint8_t>(rows[static_cast<size_t>(row)][static_cast<size_t>(col)]);
    }
    uint8_t attr(int col, int row) const {
        return attrs[static_cast<size_t>(row)][static_cast<size_t>(col)];
    }
};

inline std::vector<Shot>& shots() {
    static std::vector<Shot> s;
    return s;
}

inline Shot take_shot() {
    Shot s;
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        s.rows.push_back(screen_row_text(r));
        std::vector<uint8_t> a;
        for (int c = 0; c < SCREEN_COLS; ++c) a.push_back(screen_attr(c, r));
        s.attrs.push_back(a);
    }
    return s;
}

inline void shoot() { shots().push_back(take_shot()); }

// A text centred in a width as the kit centres it: (width - length) / 2 blanks first.
inline int centred_col(int first_col, int width, const std::string& text) {
    return first_col + (width - static_cast<int>(text.size())) / 2;
}

class DialogTest : public hosttest::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        // A clock that stands still, drawn once, so that pictures differ only by dialogs.
        clock_set_fixed(DosDateTime{2026, 5, 17, 14, 30, 0, 0});
        reset_clock();
        updateclock();
        shots().clear();
        kit_set_idle(shoot);
    }
    void TearDown() override {
        kit_set_idle(nullptr);
        clock_clear_fixed();
        HostTest::TearDown();
    }

    static void push_keys(std::initializer_list<int> codes) {
        for (int c : codes) kbd_push(c);
    }
    // The last picture taken; fails the test when there is none.
    const Shot& last_shot() {
        EXPECT_FALSE(shots().empty());
        if (shots().empty()) shots().push_back(take_shot());
        return shots().back();
    }
};

} // namespace dialogtest

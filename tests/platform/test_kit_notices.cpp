// The kit's notices: up while the program goes on, gone when their time is up or at
// the next key, which a notice to be acknowledged takes (an extended key whole) and a
// short word passes on; keys typed before a notice came go on as typed.
#include <string>

#include "kit_fixture.h"
#include "platform/dos/clock.h"

namespace {

class KitNotices : public KitTest {
protected:
    // A one-row notice at a row, saying a text.
    static KitWindow* notice_window(int row, const std::string& text) {
        KitWindow* w = wn_define(10, row, 50, row + 2, Border::double_line, 0x1F, 0x1F);
        wn_show(w);
        wn_clear(w);
        wn_puts_at(w, 0, 0, text);
        return w;
    }
    static bool shows(const std::string& text) { return screen_text().find(text) != std::string::npos; }
    static int& hushed() {
        static int n = 0;
        return n;
    }
};

TEST_F(KitNotices, TimeUpClosesItAndSaysWhenTheNextOneIs) {
    kit_notice(notice_window(3, "short one"), 20);
    kit_notice(notice_window(8, "long one"), 90);
    kit_notice(notice_window(13, "until a key"), 0);
    EXPECT_TRUE(kit_notice_up());
    EXPECT_EQ(kit_notice_tick(), 20 * 10000 / 182);
    clock_skip_ms(20 * 10000 / 182);
    EXPECT_EQ(kit_notice_tick(), (90 - 20) * 10000 / 182 + 1);
    EXPECT_FALSE(shows("short one"));
    EXPECT_TRUE(shows("long one"));
    clock_skip_ms(60000);
    EXPECT_EQ(kit_notice_tick(), -1);
    EXPECT_FALSE(shows("long one"));
    EXPECT_TRUE(shows("until a key")) << "an error notice waits for its key";
    EXPECT_TRUE(kit_notice_up());
}

struct KeyCase {
    const char* name;
    NoticeKey how;
    bool extended;
};

class NoticeKeys : public KitNotices, public ::testing::WithParamInterface<KeyCase> {};

// One key closes every notice up; a notice that takes it leaves nothing of it (an
// extended key's scan code included), one that passes it delivers it whole.
TEST_P(NoticeKeys, OneKeyClosesThemAll) {
    const KeyCase& c = GetParam();
    hushed() = 0;
    kit_notice(notice_window(3, "first"), 0, c.how, [] { ++hushed(); });
    kit_notice(notice_window(8, "second"), 90, c.how);
    if (c.extended)
        kbd_push_ext(scan::F10);
    else
        kbd_push('x');
    kbd_push('y');
    EXPECT_TRUE(kbd_hit());
    EXPECT_FALSE(shows("first"));
    EXPECT_FALSE(shows("second"));
    EXPECT_FALSE(kit_notice_up());
    EXPECT_EQ(hushed(), 1);
    std::vector<int> got;
    while (kbd_hit()) got.push_back(kbd_get());
    std::vector<int> want;
    if (c.how == NoticeKey::passed) {
        if (c.extended) want = {0, scan::F10};
        else want = {'x'};
    }
    want.push_back('y');
    EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(Cases, NoticeKeys,
                         ::testing::Values(KeyCase{"TakenKey", NoticeKey::taken, false},
                                           KeyCase{"TakenExtendedKey", NoticeKey::taken, true},
                                           KeyCase{"PassedKey", NoticeKey::passed, false},
                                           KeyCase{"PassedExtendedKey", NoticeKey::passed, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A taken key never reaches a key wait either, and a notice that takes keys among
// notices that pass them takes the key.
TEST_F(KitNotices, AKeyWaitDoesNotSeeTheTakenKey) {
    kit_notice(notice_window(3, "word"), 20, NoticeKey::passed);
    kit_notice(notice_window(8, "error"), 0);
    kbd_push('a');
    kbd_push('b');
    EXPECT_EQ(kbd_get(), 'b');
    EXPECT_FALSE(kit_notice_up());
    EXPECT_EQ(kbd_starved_count(), 0);
}

// What was typed before the notice came is the program's as typed; the next key is the
// notice's.
TEST_F(KitNotices, KeysTypedBeforeTheNoticeGoOn) {
    kbd_push('a');
    kbd_push_ext(scan::F1);
    kit_notice(notice_window(3, "error"), 0);
    kbd_push('b');
    kbd_push('c');
    std::vector<int> got;
    while (kbd_hit()) got.push_back(kbd_get());
    EXPECT_EQ(got, (std::vector<int>{'a', 0, scan::F1, 'c'}));
    EXPECT_FALSE(kit_notice_up());
}

// Closing a notice's window another way forgets the notice.
TEST_F(KitNotices, ClosedWindowIsNoNoticeAnyMore) {
    KitWindow* w = notice_window(3, "gone");
    kit_notice(w, 0);
    wn_close(w);
    EXPECT_FALSE(kit_notice_up());
    kbd_push('k');
    EXPECT_EQ(kbd_get(), 'k');
}

} // namespace

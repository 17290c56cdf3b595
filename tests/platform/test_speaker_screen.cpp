// A sound holds the program, so the hook installed for it runs before each sound: with
// the window kit's refresh as the hook, what was drawn is seen while the sound plays.
#include <string>
#include <vector>

#include "kit_fixture.h"
#include "platform/speaker/speaker.h"

namespace {

std::string& row_at_sound() {
    static std::string row;
    return row;
}

void note_row(const SpeakerEvent&) { row_at_sound() = screen_shown_row_text(3); }
void show_screen() { kit_refresh(true); }

using SpeakerScreen = KitTest;

TEST_F(SpeakerScreen, WhatWasDrawnIsShownBeforeEachSound) {
    std::vector<SpeakerEvent> events;
    speaker_record(&events);
    g_speaker.on_record = note_row;
    speaker_set_before_sound(show_screen);
    KitWindow* w = wn_define(0, 0, 79, 19, Border::none, 0x07, 0x07);
    wn_show(w);
    wn_puts_at(w, 0, 3, "before the tone");
    kit_refresh(false); // coalesced: not on the terminal yet
    EXPECT_EQ(screen_shown_row_text(3).substr(0, 15), std::string(15, ' '));
    speaker_tone(600, 60);
    EXPECT_EQ(row_at_sound().substr(0, 15), "before the tone");
    wn_puts_at(w, 0, 3, "before the pause");
    speaker_silence(60);
    EXPECT_EQ(row_at_sound().substr(0, 16), "before the pause");
    EXPECT_EQ(events.size(), 2u);
    g_speaker.on_record = nullptr;
    speaker_set_before_sound(nullptr);
    speaker_record(nullptr);
}

} // namespace

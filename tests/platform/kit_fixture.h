// A fresh headless window kit for each test.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "platform/kit/kit.h"

class KitTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kit_init(Backend::headless));
        kit_set_fast_waits(true);
    }
    void TearDown() override { kit_end(); }

    // The screen text of a row range of columns.
    static std::string screen_span(int col, int row, int len) {
        return screen_row_text(row).substr(static_cast<size_t>(col), static_cast<size_t>(len));
    }
    // A window's interior row as text.
    static std::string window_row(const KitWindow* w, int row) {
        std::string s;
        for (int c = 0; c < wn_width(w); ++c) s.push_back(static_cast<char>(wn_char_at(w, c, row)));
        return s;
    }
};

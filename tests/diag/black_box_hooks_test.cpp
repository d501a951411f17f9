// The black box's input text and the "[load]" line rule of its disc-read wrapper.

#include <gtest/gtest.h>

#include "diag/black_box_hooks.h"

namespace {

TEST(BlackBoxInputText, NamesPressedButtonsAndPushedSticks) {
    const struct {
        uint16_t buttons;
        uint8_t leftX, leftY;
        size_t capacity;
        const char* text;
    } cases[] = {
        {0xFFFF, 0x80, 0x80, 144, "none"},
        {uint16_t(~0x4000), 0x80, 0x80, 144, "CROSS"},
        {uint16_t(~(0x0008 | 0x0010)), 0x80, 0x80, 144, "START+UP"},
        {0xFFFF, 63, 193, 144, "STICK-LEFT+STICK-DOWN"},
        {0xFFFF, 192, 64, 144, "none"},
        {0x0000, 0x80, 0x80, 30, "SELECT+L3+R3+START"},  // names stop while length + 12 reaches the capacity
    };
    for (const auto& c : cases) {
        const uint8_t sticks[4] = {0x80, 0x80, c.leftX, c.leftY};
        char text[144];
        BlackBox::describePadInput(c.buttons, sticks, text, c.capacity);
        EXPECT_STREQ(text, c.text);
    }
}

TEST(BlackBoxLoadLines, ContiguousReadsLogAtMostEvery250Milliseconds) {
    BlackBox::LoadLineGate gate;
    EXPECT_TRUE(gate.shouldLog(100, 16, 1'000'000'000));
    EXPECT_FALSE(gate.shouldLog(116, 16, 1'100'000'000));  // the next sector, soon after
    EXPECT_TRUE(gate.shouldLog(5000, 1, 1'150'000'000));    // elsewhere on the disc: at once
    EXPECT_FALSE(gate.shouldLog(5001, 1, 1'399'999'999));
    EXPECT_TRUE(gate.shouldLog(5002, 1, 1'400'000'000));
}

}  // namespace

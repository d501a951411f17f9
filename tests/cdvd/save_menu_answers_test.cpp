/*
 * Checks the handlers that answer the game's save menu: a cursor with a limited range, the end of
 * a string, and fixed capacity numbers. Arguments go in as guest registers and answers come back
 * as a 64-bit v0, so the sign of a negative cursor matters.
 */
#include "cdvd/save_menu_answers.h"

#include <gtest/gtest.h>

#include <string>

#include "cdvd/memory_card.h"
#include "tests/runtime/handler_call.h"
#include "tests/support/runtime/guest_harness.h"

using namespace ps2_stubs;

namespace {

class SaveMenuAnswers : public vektest::GuestTest {
protected:
    // The cursor lives outside the fixture, so it is reset here to keep one test from starting at
    // the position another left behind.
    SaveMenuAnswers() { call(mcSetFileSelectWindowCursolInit); }

    // The cursor handlers take their value from a1, while mcGetStringEnd takes its address from
    // a0.
    int64_t call(GuestFunction fn, uint32_t a0 = 0, uint32_t a1 = 0) { return vektest::callHandler(guest, fn, {a0, a1}); }
    int64_t selection() { return call(mcGetFileSelectWindowCursol); }
};

TEST_F(SaveMenuAnswers, CursorIsClampedToMinusOneThroughFifteen) {
    EXPECT_EQ(call(mcSetFileSelectWindowCursol, 0, 20), 0);
    EXPECT_EQ(selection(), 15);
    EXPECT_EQ(call(mcSetFileSelectWindowCursol, 0, static_cast<uint32_t>(-3)), 0);
    EXPECT_EQ(selection(), -1);  // sign-extended
    EXPECT_EQ(mcDebugSnapshot().saveMenuSelection, -1);

    // Moves are relative and limited to the same range: 0 - 1 gives -1 and a further step stays
    // there, 15 + 1 stays at 15, and 15 - 4 gives 11.
    call(mcSetFileSelectWindowCursol, 0, 0);
    EXPECT_EQ(call(mcMoveFileSelectWindowCursor, 0, static_cast<uint32_t>(-1)), 0);
    EXPECT_EQ(selection(), -1);
    call(mcMoveFileSelectWindowCursor, 0, static_cast<uint32_t>(-1));
    EXPECT_EQ(selection(), -1);
    call(mcSetFileSelectWindowCursol, 0, 15);
    call(mcMoveFileSelectWindowCursor, 0, 1);
    EXPECT_EQ(selection(), 15);
    call(mcMoveFileSelectWindowCursor, 0, static_cast<uint32_t>(-4));
    EXPECT_EQ(selection(), 11);
    call(mcMoveFileSelectWindowCursor, 0, 0x80000000u);  // no wrap-around on the sum
    EXPECT_EQ(selection(), -1);

    // The cursor is put at 9 before each reset, so that the 0 read afterwards can only come from
    // the reset.
    call(mcSetFileSelectWindowCursol, 0, 9);
    EXPECT_EQ(call(mcSelectFileInfoInit), 1);
    EXPECT_EQ(selection(), 0);
    call(mcSetFileSelectWindowCursol, 0, 9);
    EXPECT_EQ(call(mcSetFileSelectWindowCursolInit), 0);
    EXPECT_EQ(selection(), 0);
}

TEST_F(SaveMenuAnswers, StringEnd) {
    guest.writeBytes(0x00100000, "HELLO", 6);
    // The answer is the address of the terminator, 5 past the start for "HELLO" and the start
    // itself for an empty string.
    EXPECT_EQ(call(mcGetStringEnd, 0x00100000), 0x00100005);
    guest.writeBytes(0x00100100, "", 1);
    EXPECT_EQ(call(mcGetStringEnd, 0x00100100), 0x00100100);

    // The text is longer than the search goes: the terminator is at 2000, but the answer stops at
    // 1024.
    const std::string longText(2000, 'z');
    guest.writeBytes(0x00110000, longText.c_str(), longText.size() + 1);
    EXPECT_EQ(call(mcGetStringEnd, 0x00110000), 0x00110000 + 1024);

}

// This fixture starts no card session, so these answers do not depend on one.
TEST_F(SaveMenuAnswers, FixedCapacities) {
    EXPECT_EQ(call(mcGetConfigCapacitySize), 52);
    EXPECT_EQ(call(mcGetFreeCapacitySize), 103);
    EXPECT_EQ(call(mcGetIconCapacitySize), 964);
    EXPECT_EQ(call(mcGetIconFileCapacitySize), 46072);
    EXPECT_EQ(call(mcGetSaveFileCapacitySize), 2104);
    EXPECT_EQ(call(mcCheckWriteStartSaveFile), 1);
    EXPECT_EQ(call(mcDisplayFileSelectWindow), 0);
}

}  // namespace

// The save request slot, the remote control's black-box lines and the test
// pictures they paint.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "diag/save_request.h"

namespace {

using BlackBox::SaveRequestSlot;

// Plays both sides of the save request slot: a request goes in with request or requestFatal, is
// read with copy and released with finish, which moves the done count on. The fatal cases show
// that a crash request waits for a busy slot, but not for ever, and that the earlier order's fate
// depends on whether it had been copied by then. The other tests scan whole command lines and run
// two painters on small grey RGBA buffers, including sizes that must stay unpainted.
TEST(SaveRequestSlot, KeepsTheFirstOfTwoRequestsAndAsks25ForNone) {
    SaveRequestSlot slot;
    EXPECT_TRUE(slot.request("key", 0));
    // The slot holds one order: while "key" is pending, a second request is refused and leaves
    // nothing of its own reason, count or follow-up flag behind.
    EXPECT_FALSE(slot.request("freeze", 50, true));
    EXPECT_EQ(slot.requested(), 1u);
    const BlackBox::SaveOrder order = slot.copy();
    EXPECT_EQ(order.reason, "key");
    EXPECT_EQ(order.imageCount, 25);
    EXPECT_FALSE(order.followUp);
    EXPECT_FALSE(order.crash);
    slot.finish();
    EXPECT_FALSE(slot.pending());
    EXPECT_EQ(slot.done(), 1u);
    EXPECT_TRUE(slot.request("a-reason-that-is-longer-than-thirty-one-characters", 7, true));
    // A long reason does not refuse the request; it is cut to its first 31 characters.
    EXPECT_EQ(slot.copy().reason, "a-reason-that-is-longer-than-th");
    EXPECT_TRUE(slot.copy().followUp);
}

TEST(SaveRequestSlot, FatalRequestWaitsForTheSaverThenWaitsForItsSave) {
    SaveRequestSlot slot;
    ASSERT_TRUE(slot.request("slow", 25));
    std::thread saver([&] {
        for (int served = 0; served < 2;) {
            if (!slot.pending()) {
                std::this_thread::yield();
                continue;
            }
            // The first pass finishes whatever is pending, the second only an order marked crash,
            // so the thread cannot end before the fatal save has had its turn.
            if (const bool crash = slot.copy().crash; served == 0 || crash) {
                slot.finish();
                ++served;
            }
        }
    });
    slot.requestFatal("crash");
    slot.waitUntilDone();
    saver.join();
    // Two counted requests show that the fatal order got a turn of its own instead of replacing
    // "slow".
    EXPECT_EQ(slot.requested(), 2u);
    EXPECT_EQ(slot.done(), 2u);
}

TEST(SaveRequestSlot, FatalRequestOverwritesOneStillPendingAfterItsWait) {
    SaveRequestSlot slot;
    ASSERT_TRUE(slot.request("slow", 25));
    slot.requestFatal("crash");  // nobody serves: 3 s, then it takes over
    // Nobody had copied "slow", so the fatal order replaces it whole: its reason, its 100 images
    // instead of 25, and the crash flag.
    const BlackBox::SaveOrder order = slot.copy();
    EXPECT_EQ(order.reason, "crash");
    EXPECT_EQ(order.imageCount, 100);
    EXPECT_TRUE(order.crash);
    EXPECT_EQ(slot.requested(), 1u);  // the slot was already counted
}

TEST(SaveRequestSlot, FatalRequestWhileTheSaverWritesAnotherIsWrittenAfterIt) {
    SaveRequestSlot slot;
    ASSERT_TRUE(slot.request("key", 25));
    // This copy is what differs from the test above: an order already copied is not overwritten
    // but followed by the fatal one, so two requests are counted.
    EXPECT_EQ(slot.copy().reason, "key");  // the saver is writing it
    slot.requestFatal("crash");            // the saver is slow: 3 s, then it takes the slot
    EXPECT_EQ(slot.requested(), 2u);
    slot.finish();  // the key save is done; the crash save still waits
    EXPECT_TRUE(slot.pending());
    EXPECT_EQ(slot.done(), 1u);
    const BlackBox::SaveOrder order = slot.copy();
    EXPECT_EQ(order.reason, "crash");
    EXPECT_TRUE(order.crash);
    slot.finish();
    EXPECT_FALSE(slot.pending());
    EXPECT_EQ(slot.done(), 2u);
    slot.waitForFatalSave();  // returns at once: the fatal save is done
}

TEST(RemoteCommand, ScansTwoWordsAndANumber) {
    // The number is read from the third word only: in "blackbox 80" the 80 stays text in second
    // and number is 0. Missing words come back as empty strings.
    const struct {
        const char* line;
        const char* first;
        const char* second;
        int number;
    } cases[] = {
        {"blackbox", "blackbox", "", 0},
        {"blackbox 80", "blackbox", "80", 0},
        {"bbtest stall 3", "bbtest", "stall", 3},
        {"bbtest flicker", "bbtest", "flicker", 0},
    };
    for (const auto& c : cases) {
        const BlackBox::RemoteCommand command = BlackBox::scanRemoteCommand(c.line);
        EXPECT_STREQ(command.first, c.first) << c.line;
        EXPECT_STREQ(command.second, c.second) << c.line;
        EXPECT_EQ(command.number, c.number) << c.line;
    }
}

// Alpha is 100 like the colours, so a painter that sets it to 0 or 255 shows up.
std::vector<uint8_t> grey(int width, int height) { return std::vector<uint8_t>(size_t(width) * height * 4, 100); }

// Rows follow each other without padding: (3, 2) at width 8 starts at byte (2 * 8 + 3) * 4 = 76.
// The position is not range-checked.
const uint8_t* pixelAt(const std::vector<uint8_t>& p, int width, int x, int y) {
    return p.data() + (size_t(y) * width + x) * 4;
}

TEST(TestPictures, FlickerBlanksTheTopLeftQuarter) {
    // The quarter is columns 0 to 3 and rows 0 to 2, so (3, 2) is its last pixel, and (4, 2) and
    // (3, 3) are the first ones outside. Alpha is blanked too.
    std::vector<uint8_t> picture = grey(8, 6);
    BlackBox::blankTopLeftQuarter(picture.data(), 8, 6);
    EXPECT_EQ(pixelAt(picture, 8, 3, 2)[0], 0);
    EXPECT_EQ(pixelAt(picture, 8, 3, 2)[3], 0);
    EXPECT_EQ(pixelAt(picture, 8, 4, 2)[0], 100);
    EXPECT_EQ(pixelAt(picture, 8, 3, 3)[0], 100);
    // Half of one row, rounded down, is no row, so the picture stays as it was.
    std::vector<uint8_t> oneRow = grey(8, 1);
    BlackBox::blankTopLeftQuarter(oneRow.data(), 8, 1);
    EXPECT_EQ(oneRow, grey(8, 1));
}

TEST(TestPictures, ColourSquaresFillTheMiddleInThreeColoursKeepingAlpha) {
    std::vector<uint8_t> picture = grey(128, 128);
    BlackBox::paintColourSquares(picture.data(), 128, 128);
    // Corners of the painted middle (32 to 95 on both axes) and just outside it.
    const struct {
        int x, y;
    } cases[] = {{32, 32}, {48, 32}, {32, 48}, {95, 95}, {64, 80}, {31, 32}, {96, 96}, {50, 20}};
    // k = (row / 16 + column / 16) mod 3 picks magenta, green or blue.
    const uint8_t colours[3][3] = {{255, 0, 255}, {0, 255, 0}, {0, 0, 255}};
    for (const auto& c : cases) {
        const uint8_t* p = pixelAt(picture, 128, c.x, c.y);
        const bool inside = c.x >= 32 && c.x < 96 && c.y >= 32 && c.y < 96;
        // For (48, 32) this is (2 + 3) % 3 = 2, blue; for (64, 80) it is (5 + 4) % 3 = 0, magenta.
        // Outside the middle want is null, so the checks below read it only when inside is true.
        const uint8_t* want = inside ? colours[(c.y / 16 + c.x / 16) % 3] : nullptr;
        EXPECT_EQ(p[0], inside ? want[0] : 100) << c.x << "," << c.y;
        EXPECT_EQ(p[1], inside ? want[1] : 100) << c.x << "," << c.y;
        EXPECT_EQ(p[2], inside ? want[2] : 100) << c.x << "," << c.y;
        EXPECT_EQ(p[3], 100);
    }
    std::vector<uint8_t> narrow = grey(3, 64);
    BlackBox::paintColourSquares(narrow.data(), 3, 64);
    EXPECT_EQ(narrow, grey(3, 64));
}

}  // namespace

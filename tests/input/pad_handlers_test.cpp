// The pad library: the answers of every call (bad ports and slots included),
// the frame that scePadRead writes, the override, and the scripted presses.

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "input/input_clock.h"
#include "input/input_hooks.h"
#include "input/pad_handlers.h"
#include "input/pad_ports.h"
#include "input/pad_script.h"
#include "platform/media_input.h"
#include "platform/host_clock.h"
#include "tests/input/input_test_support.h"
#include "tests/stubs/stub_test_support.h"

namespace {

using namespace ps2_stubs;

constexpr uint32_t kBuffer = 0x00200000;
constexpr uint32_t kLastRdramBytes = 0x01FFFFF0;  // 16 bytes before the end: no room for a frame

// The override, the script and the read clock outlive a test, so SetUp clears them; scePadInit
// then closes the ports. TearDown publishes an empty snapshot so that keys held in one test do not
// reach the next.
class PadTest : public vektest::StubTest {
protected:
    void SetUp() override {
        clearPadOverride();
        resetPadScriptForTesting();
        resetPadReadClockForTesting();
        call(&scePadInit, 0);
    }
    void TearDown() override { media::publishedInput().publish(media::InputSnapshot{}); }

    // The ports' buffers lie 0x40 bytes apart, so port 1 uses 0x00200040. A failed assertion
    // leaves only this helper; the test that called it runs on.
    void open(uint32_t port) {
        call(&scePadPortOpen, port, 0, kBuffer + port * 0x40);
        ASSERT_EQ(v0(), 1);
    }
    std::array<uint8_t, 32> read(uint32_t port) {
        call(&scePadRead, port, 0, kBuffer + port * 0x40);
        EXPECT_EQ(v0(), 1);
        std::array<uint8_t, 32> frame;
        std::memcpy(frame.data(), host(kBuffer + port * 0x40), 32);
        return frame;
    }
    // The word is stored low byte first and a held button is a 0 bit: 0xFFFF means nothing held,
    // and 0xDFFF means only 0x2000 held.
    uint16_t buttons(const std::array<uint8_t, 32>& frame) { return uint16_t(frame[2] | frame[3] << 8); }
};

// In the table a0 and a1 are the port and slot, except in the last row, where they are the code
// and the text buffer. v0 is the whole signed register, so the 32-bit answer 0x80001000 is
// expected sign-extended.
struct HandlerCase {
    const char* what;
    GuestFunction handler;
    bool openFirst;
    uint32_t a0, a1, a2, a3;
    int64_t v0;
};

// A bad port is not refused by each call: set request state still answers 1, the button mask is
// still 0xFFFF, and the DMA string call hands its third argument back. For mode term 4 and the
// actuators, index -1 asks for the count, which is 2, so index 1 is the last valid one and index 2
// gives 0.
const HandlerCase kHandlerCases[] = {
    {"open with buffer 0", &scePadPortOpen, false, 0, 0, 0, 0, 1},
    {"open port 2", &scePadPortOpen, false, 2, 0, kBuffer, 0, 0},
    {"open slot 1", &scePadPortOpen, false, 0, 1, kBuffer, 0, 0},
    {"open a buffer past RDRAM's end", &scePadPortOpen, false, 0, 0, kLastRdramBytes, 0, 0},
    {"close port 1", &scePadPortClose, false, 1, 0, 0, 0, 1},
    {"close port 7", &scePadPortClose, false, 7, 0, 0, 0, 0},
    {"read a closed port", &scePadRead, false, 0, 0, kBuffer, 0, 0},
    {"read port 2", &scePadRead, true, 2, 0, kBuffer, 0, 0},
    {"read slot 1", &scePadRead, true, 0, 1, kBuffer, 0, 0},
    {"read into too little room", &scePadRead, true, 0, 0, kLastRdramBytes, 0, 0},
    {"state of an open port", &scePadGetState, true, 0, 0, 0, 0, 6},
    {"state of a closed port", &scePadGetState, false, 0, 0, 0, 0, 0},
    {"request state", &scePadGetReqState, false, 1, 0, 0, 0, 0},
    {"set request state on a bad port", &scePadSetReqState, false, 3, 0, 1, 0, 1},
    {"main mode on a closed port", &scePadSetMainMode, false, 0, 0, 1, 0, 0},
    {"main mode", &scePadSetMainMode, true, 0, 0, 1, 0, 1},
    {"enter press mode", &scePadEnterPressMode, true, 0, 0, 0, 0, 1},
    {"enter press mode, closed", &scePadEnterPressMode, false, 0, 0, 0, 0, 0},
    {"exit press mode", &scePadExitPressMode, true, 0, 0, 0, 0, 1},
    {"press mode info", &scePadInfoPressMode, true, 0, 0, 0, 0, 1},
    {"press mode info, bad slot", &scePadInfoPressMode, true, 0, 2, 0, 0, 0},
    {"button info on a closed port", &scePadSetButtonInfo, false, 0, 0, 0xFFF, 0, 1},
    {"button mask", &scePadGetButtonMask, true, 0, 0, 0, 0, 0xFFFF},
    {"button mask of a bad port", &scePadGetButtonMask, false, 5, 0, 0, 0, 0xFFFF},
    {"dma string of port 0", &scePadGetDmaStr, true, 0, 0, 0, 0, kBuffer},
    {"dma string of a bad port", &scePadGetDmaStr, false, 4, 0, 0x80001000u, 0, int64_t(int32_t(0x80001000u))},
    {"mode info term 1, digital", &scePadInfoMode, true, 0, 0, 1, 0, 4},
    {"mode info term 3", &scePadInfoMode, true, 0, 0, 3, 0, 0},
    {"mode info term 4, index -1", &scePadInfoMode, true, 0, 0, 4, 0xFFFFFFFFu, 2},
    {"mode info term 4, index 1", &scePadInfoMode, true, 0, 0, 4, 1, 7},
    {"mode info term 4, index 2", &scePadInfoMode, true, 0, 0, 4, 2, 0},
    {"mode info term 5", &scePadInfoMode, true, 0, 0, 5, 0, 0},
    {"mode info, closed", &scePadInfoMode, false, 0, 0, 1, 0, 0},
    {"actuators", &scePadInfoAct, true, 0, 0, 0xFFFFFFFFu, 0, 2},
    {"actuator 1", &scePadInfoAct, true, 0, 0, 1, 0, 1},
    {"actuator 2", &scePadInfoAct, true, 0, 0, 2, 0, 0},
    {"actuator 0, closed", &scePadInfoAct, false, 0, 0, 0, 0, 0},
    {"request text into too little room", &scePadReqIntToStr, false, 0, kLastRdramBytes + 4, 0, 0, -1},
};

TEST_F(PadTest, EveryCallAnswersAsItShould) {
    for (const HandlerCase& c : kHandlerCases) {
        // Starting over closes the ports and drops the mode set by the row before, so a row does
        // not depend on its place in the table.
        call(&scePadInit, 0);
        if (c.openFirst) open(0);
        // The pattern in the last 16 bytes of RDRAM catches a refused call that writes part of its
        // answer before it notices the end. The request text row starts 4 bytes further on, with
        // 12 bytes left.
        std::memset(host(kLastRdramBytes), 0xAB, 16);
        call(c.handler, c.a0, c.a1, c.a2, c.a3);
        EXPECT_EQ(v0(), c.v0) << c.what;
        EXPECT_EQ(get(kLastRdramBytes, 16), std::string(16, '\xAB')) << c.what;
    }
}

TEST_F(PadTest, ModeCallsReportExecCmdOnceAndTheFrameFollowsTheMode) {
    open(0);
    // After a mode change the next state call answers 5 and the one after it 6: asking uses the 5
    // up. Term 1 then gives 7, not the 4 of digital mode, and term 3 gives 1, not 0.
    call(&scePadSetMainMode, 0, 0, 1, 3);
    call(&scePadGetState, 0, 0);
    EXPECT_EQ(v0(), 5);
    call(&scePadGetState, 0, 0);
    EXPECT_EQ(v0(), 6);
    call(&scePadInfoMode, 0, 0, 1, 0);
    EXPECT_EQ(v0(), 7);
    call(&scePadInfoMode, 0, 0, 3, 0);
    EXPECT_EQ(v0(), 1);

    const vektest::PublishedHost host(vektest::keysHeld({media::key::Right, media::key::E}));
    const std::array<uint8_t, 32> frame = read(0);
    EXPECT_EQ(frame[0], 0x00);
    EXPECT_EQ(frame[1], 0x73);
    EXPECT_EQ(buttons(frame), 0xFFFF & ~0x0020 & ~0x2000);
    // Right also pushes the left stick.
    EXPECT_EQ(frame[4], 0x80);
    // Bytes 4 and 5 are the right stick and 6 and 7 the left, x before y, with 0x80 as the centre.
    EXPECT_EQ(frame[5], 0x80);
    EXPECT_EQ(frame[6], 0xFF);
    EXPECT_EQ(frame[7], 0x80);
    for (int i = 8; i < 32; ++i) EXPECT_EQ(frame[i], 0) << i;

    call(&scePadSetMainMode, 0, 0, 0, 0);
    EXPECT_EQ(read(0)[1], 0x41);
}

TEST_F(PadTest, PressureBytesNeedPressModeAndTheMask) {
    open(0);
    const vektest::PublishedHost host(vektest::keysHeld({media::key::E, media::key::Q}));  // circle, r1
    EXPECT_EQ(read(0)[13], 0x00);
    call(&scePadEnterPressMode, 0, 0);
    std::array<uint8_t, 32> frame = read(0);
    EXPECT_EQ(frame[13], 0xFF);  // circle
    EXPECT_EQ(frame[18], 0xFF);  // r1
    EXPECT_EQ(frame[14], 0x00);  // cross, not held
    // The mask takes away only the pressure of the button it leaves out: byte 13 returns to 0
    // although E is still held, and byte 18 stays 0xFF.
    call(&scePadSetButtonInfo, 0, 0, 0xFFFF & ~0x2000);
    frame = read(0);
    EXPECT_EQ(frame[13], 0x00);
    EXPECT_EQ(frame[18], 0xFF);
}

TEST_F(PadTest, TheOverrideHidesTheHostAndTheSnapshotShowsIt) {
    open(0);
    open(1);
    const vektest::PublishedHost host(vektest::keysHeld({media::key::E}));
    // The override takes the left stick first but the frame holds the right one first, so 0x10,
    // 0x20, 0x30, 0x40 come out as 0x30, 0x40, 0x10, 0x20.
    setPadOverride(0xFFFF & ~0x4000, 0x10, 0x20, 0x30, 0x40);
    std::array<uint8_t, 32> frame = read(0);
    EXPECT_EQ(buttons(frame), 0xFFFF & ~0x4000);
    EXPECT_EQ((std::array<uint8_t, 4>{frame[4], frame[5], frame[6], frame[7]}),
              (std::array<uint8_t, 4>{0x30, 0x40, 0x10, 0x20}));
    PadDebugSnapshot snapshot;
    padDebugSnapshot(snapshot);
    EXPECT_EQ(snapshot.overrideOn, 1);
    EXPECT_EQ(snapshot.ports[0].overrideAtLastRead, 1);
    EXPECT_EQ(snapshot.ports[0].backendAtLastRead, 0);
    EXPECT_EQ(snapshot.ports[0].lastReadAddress, kBuffer);
    EXPECT_EQ(snapshot.ports[0].lastFrame, frame);
    EXPECT_EQ(snapshot.ports[1].readOnce, 0);

    clearPadOverride();
    // The counter is not reset between tests, so the check is against its value just before the
    // two reads and not against a fixed number.
    const uint64_t readsBefore = padReadCount.load();
    EXPECT_EQ(buttons(read(0)), 0xFFFF & ~0x2000);
    EXPECT_EQ(buttons(read(1)), 0xFFFF & ~0x2000);  // port 1 gets the same host state
    EXPECT_EQ(padReadCount.load(), readsBefore + 1);  // only port 0 counts
    padDebugSnapshot(snapshot);
    EXPECT_EQ(snapshot.overrideOn, 0);
    EXPECT_EQ(snapshot.ports[0].backendAtLastRead, 1);
    EXPECT_EQ(snapshot.ports[0].readCount, 2u);
    EXPECT_EQ(snapshot.ports[1].readCount, 1u);
}

TEST_F(PadTest, ATapWithinOnePollIsReadOnceByEachPort) {
    open(0);
    open(1);
    media::Input window;
    window.beginFrame();
    window.setKey(media::key::Q, true);  // r1, held
    window.setKey(media::key::E, true);  // circle, down and up before the poll ends
    window.setKey(media::key::E, false);
    media::publishedInput().publish(window.snapshot());
    // The tap is kept for each port: the first read has 0x2000 cleared, the second only r1, and
    // port 1 still gets the tap after port 0 has taken it.
    EXPECT_EQ(buttons(read(0)), 0xFFFF & ~0x0800 & ~0x2000);
    EXPECT_EQ(buttons(read(0)), 0xFFFF & ~0x0800);
    EXPECT_EQ(buttons(read(1)), 0xFFFF & ~0x0800 & ~0x2000);
    EXPECT_EQ(buttons(read(1)), 0xFFFF & ~0x0800);

    // A tap while the override holds the pad stays with the override.
    window.beginFrame();
    window.setKey(media::key::E, true);
    window.setKey(media::key::E, false);
    media::publishedInput().publish(window.snapshot());
    setPadOverride(0xFFFF, 0x80, 0x80, 0x80, 0x80);
    // This read uses the tap up unseen. Otherwise circle would come out at the first read after
    // the override, long after the key went up. Q is a held state and not a tap, so it does come
    // back.
    EXPECT_EQ(buttons(read(0)), 0xFFFF);
    clearPadOverride();
    EXPECT_EQ(buttons(read(0)), 0xFFFF & ~0x0800);
}

TEST_F(PadTest, OpeningZeroesTheBufferAndTextsAreCut) {
    std::memset(host(kBuffer), 0x55, 32);
    open(0);
    EXPECT_EQ(get(kBuffer, 32), std::string(32, '\0'));

    std::memset(host(kBuffer + 0x100), 0x55, 32);
    // Code 3 has no name of its own. The text fills a field of 32 bytes, here 7 letters and 25
    // zeros, so nothing of the old 0x55 is left.
    call(&scePadStateIntToStr, 3, kBuffer + 0x100);
    EXPECT_EQ(v0(), 0);
    EXPECT_EQ(get(kBuffer + 0x100, 32), std::string("UNKNOWN") + std::string(25, '\0'));
    call(&scePadStateIntToStr, 6, kBuffer + 0x100);
    EXPECT_EQ(get(kBuffer + 0x100, 7), std::string("STABLE\0", 7));
    call(&scePadReqIntToStr, 1, kBuffer + 0x100);
    EXPECT_EQ(get(kBuffer + 0x100, 5), std::string("BUSY\0", 5));

    // The frame counter's first three answers (no other test calls it).
    for (int64_t expected : {0, 1, 2}) {
        call(&scePadGetFrameCount);
        EXPECT_EQ(v0(), expected);
    }
}

TEST(PadScript, ItemsThatDoNotFitAreDropped) {
    std::string dropped;
    // An item is a time, a colon and a word; p before the time counts reads and m counts seconds
    // from a film skip. Nothing is trimmed, so ' x' is an unknown word. The empty item between two
    // commas goes without a message. The kept items close up, so 0.5:dx, the last of twelve,
    // becomes script[4].
    const std::vector<ScriptedPadPress> script =
        parseScriptedPadPresses("2:x,p300:start,m1.5:ssu,2: x,2x,3:jump,,p12.5:sgiu,2s:o,-1:o,:o,0.5:dx", &dropped);
    EXPECT_EQ(dropped,
              "'2: x': an unknown word; '2x': no colon; '3:jump': an unknown word; "
              "'2s:o': not a time of 0 or more seconds; '-1:o': not a time of 0 or more seconds; "
              "':o': not a time of 0 or more seconds");
    ASSERT_EQ(script.size(), 5u);
    EXPECT_EQ(script[0].time, 2.0);
    EXPECT_EQ(script[0].buttons, 0x4000);
    EXPECT_EQ(script[1].inReads, 1);
    EXPECT_EQ(script[1].time, 300.0);
    EXPECT_EQ(script[2].afterFilmSkip, 1);
    EXPECT_EQ(script[2].stickY, -1);
    EXPECT_EQ(script[3].time, 12.5);
    EXPECT_EQ(script[3].stickY, 1);
    EXPECT_EQ(script[4].buttons, 0x0020);
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(PadScript, OverlappingPressesHoldTogetherAndPrintOnceEach) {
    const std::vector<ScriptedPadPress> script = parseScriptedPadPresses("1:dx,1.1:dx,1.1:o");
    ScriptProgress progress;
    int heldReads = 0;
    ::testing::internal::CaptureStdout();
    for (int ms = 0; ms < 2000; ms += 10) {
        // The word and the sticks start released on each pass, so only the script can press
        // anything. The progress is declared outside the loop because it has to carry over from
        // one call to the next for each press to print once.
        uint16_t buttons = 0xFFFF;
        std::array<uint8_t, 4> sticks{0x80, 0x80, 0x80, 0x80};
        applyScriptedPresses(script, ScriptTime{ms / 1000.0, -1.0, 0}, buttons, sticks, progress);
        if ((buttons & 0x0020) == 0) ++heldReads;
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    // A press lasts 0.4 s, so the two on dx cover 1.0 to 1.4 s and 1.1 to 1.5 s. If the end of the
    // first released the button, there would be only 40 reads.
    EXPECT_EQ(heldReads, 50);  // 1.0 s to 1.5 s
    EXPECT_EQ(count(out, "[vek] tasto di prova a 1.0 s: 0x0020\n"), 1u) << out;
    EXPECT_EQ(count(out, "[vek] tasto di prova a 1.1 s: 0x0020\n"), 1u) << out;
    // Same time as the line before it: not printed.
    EXPECT_EQ(count(out, "0x2000"), 0u) << out;
}

// When the last film was skipped, in milliseconds; -1 means that none has been.
std::atomic<int64_t> gFilmSkipMs{-1};

// One read every 10 ms of a simulated clock.
TEST_F(PadTest, TheScriptRunsOnItsThreeClocksAndHidesTheHost) {
    const vektest::ScopedSwitches script("VEK_TASTI", "2:x,p300:start,m1.5:ssu");
    platform::ManualHostClock clock(1'000'000'000);
    input_clock::setClock(&clock);
    input_hooks::installLastFilmSkipMs([] { return gFilmSkipMs.load(); });
    gFilmSkipMs = -1;
    open(0);
    const vektest::PublishedHost host(vektest::keysHeld({media::key::E, media::key::W}));

    std::vector<int> crossReads, startReads, stickReads;
    ::testing::internal::CaptureStdout();
    for (int n = 1; n <= 700; ++n) {
        // Read 400 comes 3.99 s after the first, so the m1.5 item is due at 5.49 s, which is read
        // 550.
        if (n == 400) gFilmSkipMs = clock.nowNanoseconds() / 1'000'000;  // a film skipped at read 400
        const std::array<uint8_t, 32> frame = read(0);
        const uint16_t word = buttons(frame);
        EXPECT_EQ(word & 0x2000, 0x2000) << "the host's E reached the game at read " << n;
        if ((word & 0x4000) == 0) crossReads.push_back(n);
        if ((word & 0x0008) == 0) startReads.push_back(n);
        if (frame[7] == 0x00) stickReads.push_back(n);
        clock.advance(10'000'000);
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Both are put back before the first ASSERT, which could end the test early and leave the
    // input code with a pointer to the local clock.
    input_clock::setClock(nullptr);
    input_hooks::installLastFilmSkipMs(nullptr);

    // Read n comes (n - 1) * 10 ms after the first.
    ASSERT_FALSE(crossReads.empty());
    // 2.0 s is 200 steps after read 1, so the press starts at read 201, and its 0.4 s lasts 40
    // reads.
    EXPECT_EQ(crossReads.front(), 201);
    EXPECT_EQ(crossReads.back(), 240);
    ASSERT_FALSE(startReads.empty());
    // An item timed in reads is held for 12 reads, not for 0.4 s.
    EXPECT_EQ(startReads.front(), 300);
    EXPECT_EQ(startReads.back(), 311);
    ASSERT_FALSE(stickReads.empty());
    EXPECT_EQ(stickReads.front(), 550);
    EXPECT_EQ(stickReads.back(), 700);  // pushed until read 749, past the end
    EXPECT_NE(out.find("[vek] letture pad: 100\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("[vek] letture pad: 150\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[vek] tasto di prova a 2.0 s: 0x4000\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[vek] tasto di prova a 300.0 s: 0x0008\n"), std::string::npos) << out;
}

}  // namespace

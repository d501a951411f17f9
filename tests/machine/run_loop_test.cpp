// PS2Runtime::run in this process: the hidden window on the tests' dummy
// video driver, the real scheduler on the game thread, hand-written guest
// functions of the generated form.

#include <SDL.h>
#include <gtest/gtest.h>
#include <stb_image.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "diag/black_box.h"
#include "kernel/ee_scheduler.h"
#include "platform/host_clock.h"
#include "machine/host_window_state.h"
#include "tests/support/runtime/guest_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_files.h"

namespace {

// Runs the machine's main loop to its end in several ways and checks what the guest, the console
// and the window saw of it. Each test registers plain functions at kEntry, and at kResume for the
// waits, then run() sets the PC and blocks until something asks for a stop: a guest function, an
// exception, a quit event or the frame hook. Guest functions report through the global seen, which
// the tests read once run() has returned, when the game thread no longer writes it.
constexpr uint32_t kEntry = 0x200000;
constexpr uint32_t kResume = 0x200010;

// What the guest functions saw.
struct Seen {
    // Atomic because the closing thread polls it while the game thread sets it. The plain fields
    // are written before run() or by the guest, and checked after run().
    std::atomic<bool> started{false};
    uint32_t sp = 0;
    uint64_t a0 = 0;
    uint32_t kernelWord = 0;
    uint64_t vsyncAtWait = 0;
    uint64_t vsyncAtResume = 0;
    uint32_t waitTicks = 0;
};
// Global because registered guest functions are bare function pointers with no user data. SetUp
// resets only started, so the other fields keep an earlier test's values until written again.
Seen seen;

void recordAndStop(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    seen.sp = ctx->u32(kRegSp);
    seen.a0 = ctx->u64(kRegA0);
    std::memcpy(&seen.kernelWord, rdram + 0x2F0, 4);
    runtime->requestStop();
}

void throwBoom(uint8_t*, R5900Context*, PS2Runtime*) { throw std::runtime_error("boom"); }

void spinForever(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    seen.started = true;
    for (;;) {
        // The PC is put back before each charge, so when chargeCycles answers true and the
        // function returns, the next dispatch enters it again.
        ctx->pc = kEntry;
        if (runtime->chargeCycles(32)) return;
    }
}

void waitForVsyncs(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    seen.vsyncAtWait = runtime->scheduler().vsyncCount();
    // Set before the wait, so the woken guest goes on in resumeAfterWait; with kEntry left here it
    // would start another wait.
    ctx->pc = kResume;
    runtime->eeWaitVSyncTicks(rdram, ctx, seen.waitTicks);
}

void resumeAfterWait(uint8_t*, R5900Context*, PS2Runtime* runtime) {
    seen.vsyncAtResume = runtime->scheduler().vsyncCount();
    runtime->requestStop();
}

class RunLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VEK_MUTO", "1", 1);
        // Start-up lines are captured and dropped, and the capture ends before the assertion, so a
        // failed initialize doesn't leave standard output redirected.
        testing::internal::CaptureStdout();
        const bool initialized = guest.runtime().initialize("Kestrava");
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(initialized);
        seen.started = false;
    }
    void TearDown() override { unsetenv("VEK_MUTO"); }

    // Runs from the entry and answers standard output.
    std::string run() {
        guest.runtime().mainContext.pc = kEntry;
        testing::internal::CaptureStdout();
        guest.runtime().run();
        return testing::internal::GetCapturedStdout();
    }

    vektest::GuestHarness guest;
};

using vektest::positionOf;

TEST_F(RunLoopTest, StartsTheGuestAtItsEntryAndEndsWhenTheRunStops) {
    guest.registerFunction(kEntry, &recordAndStop);
    // A value other than zero, so that reading 0 in the guest shows the run cleared the register.
    guest.runtime().mainContext.gpr[kRegA0].u64[0] = 77;
    const std::string out = run();

    const size_t started = positionOf(out, "Starting execution at address 0x200000\n");
    const size_t returned = positionOf(out, "Game thread returned. PC=0x200000 RA=0x0\n");
    const size_t exited = positionOf(out, "[run] exiting loop\n");
    EXPECT_LT(started, returned);
    EXPECT_LT(returned, exited);
    // 16 bytes below the end of 32 MB: 0x02000000 - 0x10.
    EXPECT_EQ(seen.sp, 0x01FFFFF0u);
    EXPECT_EQ(seen.a0, 0u);
    EXPECT_EQ(seen.kernelWord, 0x8001u);
    EXPECT_FALSE(guest.runtime().gameThreadFailed);
    EXPECT_FALSE(hostWindowState().window.isOpen());
}

TEST_F(RunLoopTest, AnExceptionEndsTheGameThreadAndIsKeptForTheEntryPoint) {
    guest.registerFunction(kEntry, &throwBoom);
    testing::internal::CaptureStderr();
    const std::string out = run();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error during program execution: boom\n"), std::string::npos) << err;
    // The exception path must not also report an ordinary return.
    EXPECT_EQ(out.find("Game thread returned."), std::string::npos) << out;
    positionOf(out, "[run] exiting loop\n");
    EXPECT_TRUE(guest.runtime().gameThreadFailed);
    EXPECT_EQ(guest.runtime().gameThreadError, "boom");
}

TEST_F(RunLoopTest, ClosingTheWindowStopsTheGameAndJoinsIt) {
    guest.registerFunction(kEntry, &spinForever);
    // Waiting for started, in steps of one millisecond, makes the quit event arrive while the
    // guest is really running, not before the loop begins.
    std::thread closer([] {
        while (!seen.started) platform::sleepNanoseconds(1'000'000);
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
    const std::string out = run();
    closer.join();

    const size_t closed = positionOf(out, "[run] window close requested, breaking out of loop\n");
    const size_t stopped = positionOf(out, "[vek] PS2Runtime::requestStop");
    const size_t returned = positionOf(out, "Game thread returned.");
    const size_t exited = positionOf(out, "[run] exiting loop\n");
    EXPECT_LT(closed, stopped);
    EXPECT_LT(stopped, returned);
    EXPECT_LT(returned, exited);
    EXPECT_TRUE(BlackBox::windowClosedByUser());
}

TEST_F(RunLoopTest, WaitVSyncTicksWakesAfterThatManyVsyncs) {
    guest.registerFunction(kEntry, &waitForVsyncs);
    guest.registerFunction(kResume, &resumeAfterWait);
    seen.waitTicks = 3;
    run();
    // At least, not exactly: a wait begun at vsync 10 may resume at 13, or later if more vsyncs
    // pass before the guest is scheduled.
    EXPECT_GE(seen.vsyncAtResume, seen.vsyncAtWait + 3);
}

TEST_F(RunLoopTest, WaitVSyncTicksOfZeroWaitsForOne) {
    guest.registerFunction(kEntry, &waitForVsyncs);
    guest.registerFunction(kResume, &resumeAfterWait);
    seen.waitTicks = 0;
    run();
    EXPECT_GE(seen.vsyncAtResume, seen.vsyncAtWait + 1);
}

// The window loop over a hidden window: vsyncs pass, nothing is presented and
// no renderer exists; once F11 shows the window, its frames are presented and
// show the stand-in picture that waited while the window was hidden.
struct HiddenThenShown {
    // The starting values would fail the test's checks, so a hook that stops short of a stage
    // can't pass by accident. Here ~0 also means that no vsync has been noted yet.
    uint64_t firstVsync = ~0ull;
    uint64_t presentsWhileHidden = ~0ull;
    bool rendererWhileHidden = true;
    bool shown = false;
    uint64_t presentsWhenShown = 0;
    bool magentaShown = false;
    uint64_t turns = 0;
    std::string shot;
};

void hiddenThenShownFrame(PS2Runtime* runtime, void* userData) {
    auto& state = *static_cast<HiddenThenShown*>(userData);
    media::Window& window = hostWindowState().window;
    const uint64_t vsync = runtime->scheduler().vsyncCount();
    // The turn that trips it leaves turns at 100'001, so the test fails instead of hanging.
    if (++state.turns > 100'000) runtime->requestStop();  // a bound, never reached when it works
    if (state.firstVsync == ~0ull) state.firstVsync = vsync;
    if (!state.shown) {
        // With a first vsync of 12, nothing is judged before 17, which gives a wrong present time
        // to happen.
        if (vsync < state.firstVsync + 5) return;
        state.presentsWhileHidden = window.presentCount();
        state.rendererWhileHidden = window.sdlRenderer() != nullptr;
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.keysym.scancode = SDL_SCANCODE_F11;
        SDL_PushEvent(&key);
        // Only the key press has been queued by now; the loop handles it later, hence the wait
        // below for a visible window and a first present.
        state.shown = true;
        return;
    }
    if (!window.isVisible() || window.presentCount() == 0) return;
    state.presentsWhenShown = window.presentCount();
    if (window.saveScreenshotPng(state.shot)) {
        int width = 0, height = 0, channels = 0;
        if (stbi_uc* pixels = stbi_load(state.shot.c_str(), &width, &height, &channels, 4)) {
            // Row height/2, column width/2, four bytes a pixel because the load asks for four
            // channels: at 640x448, (224 * 640 + 320) * 4 = 574720.
            const stbi_uc* centre = pixels + (size_t(height / 2) * size_t(width) + size_t(width / 2)) * 4;
            state.magentaShown = centre[0] == 255 && centre[1] == 0 && centre[2] == 255;
            stbi_image_free(pixels);
        }
    }
    runtime->requestStop();
}

TEST_F(RunLoopTest, AHiddenWindowPresentsNothingUntilItIsShown) {
    // The guest never stops by itself; the hook ends the run.
    guest.registerFunction(kEntry, &spinForever);
    vektest::TempDir dir;
    HiddenThenShown state;
    state.shot = (dir / "shown.png").string();
    guest.runtime().setAttachHooks(nullptr, &hiddenThenShownFrame, nullptr, &state);
    guest.runtime().attachHooks.attached = true;
    run();
    EXPECT_EQ(state.presentsWhileHidden, 0u);
    EXPECT_FALSE(state.rendererWhileHidden);
    EXPECT_GE(state.presentsWhenShown, 1u);
    EXPECT_TRUE(state.magentaShown);
    EXPECT_LT(state.turns, 100'000u);
    // The hooks point at the local state, which goes away before the fixture's runtime does.
    guest.runtime().setAttachHooks(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

// The input state that crosses threads: pad reads on the game thread beside
// snapshots on another, and the main thread's mouse turn beside the game
// thread's questions about clicks, wheel and movement.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "input/mouse_look.h"
#include "input/pad_handlers.h"
#include "input/pad_state.h"
#include "tests/input/fake_pointer_window.h"
#include "tests/input/input_test_support.h"
#include "tests/stubs/stub_test_support.h"

namespace {

constexpr uint32_t kBuffer = 0x00200000;

class InputThreads : public vektest::StubTest {};

TEST_F(InputThreads, SnapshotsBesideReads) {
    call(&ps2_stubs::scePadInit);
    call(&ps2_stubs::scePadPortOpen, 0, 0, kBuffer);
    const vektest::PublishedHost host(vektest::keysHeld({media::key::E}));
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        ps2_stubs::PadDebugSnapshot snapshot;
        uint32_t lastCount = 0;
        while (!done.load()) {
            ps2_stubs::padDebugSnapshot(snapshot);
            // The count may stand still between two snapshots but must not fall.
            EXPECT_GE(snapshot.ports[0].readCount, lastCount);
            lastCount = snapshot.ports[0].readCount;
            media::publishedInput().publish(vektest::keysHeld({media::key::E}));
            (void)padReadCount.load();
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // Turns the override on and off twenty times each, so that snapshots and reads meet both
        // states.
        if (i % 100 == 0) ps2_stubs::setPadOverride(0xFFFF, 0x80, 0x80, 0x80, 0x80);
        if (i % 100 == 50) ps2_stubs::clearPadOverride();
        call(&ps2_stubs::scePadRead, 0, 0, kBuffer);
        EXPECT_EQ(v0(), 1);
    }
    done.store(true);
    watcher.join();
    ps2_stubs::clearPadOverride();
    ps2_stubs::PadDebugSnapshot snapshot;
    // Exactly one count for each scePadRead: no read is lost, and the watcher's snapshots add
    // none.
    EXPECT_EQ(ps2_stubs::padDebugSnapshot(snapshot).ports[0].readCount, 2000u);
}

TEST(InputThreadsMouse, TheMainThreadsTurnBesideTheGameThread) {
    const vektest::ScopedSwitches switches("VEK_MOUSE_LOOK", "1");
    MouseLook::resetForTesting();
    MouseLook::setup(nullptr);
    vektest::FakePointerWindow window;
    // The pointer is taken before the game thread starts, so that the movements below count from
    // the first pass.
    window.capture();
    std::atomic<bool> done{false};
    // No result is checked here. The loop calls these from a second thread while the main one
    // turns, so that a data race can show up as a crash or under a thread sanitizer.
    std::thread game([&] {
        uint8_t frame[32] = {0x01, 0x73, 0xFF, 0xFF, 0x80, 0x80, 0x80, 0x80};
        float yaw, pitch;
        while (!done.load()) {
            for (int i = 0; i < MouseLook::kMouseInputCount; ++i) (void)MouseLook::mouseInputActive(i);
            MouseLook::mixIntoRightStick(0, frame);
            (void)MouseLook::takeFreeCameraDeltas(yaw, pitch);
            MouseLook::setFreeCameraMode(!MouseLook::freeCameraMode());
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // The turn inside move() clears the wheel, so each pass sets it anew: -1, 0, 1 and round
        // again.
        window.frame.wheelY = (i % 3) - 1.0f;
        if (i % 7 == 0) window.pressMouse(media::mouse::Left);
        if (i % 7 == 3) window.releaseMouse(media::mouse::Left);
        window.move(float(i % 5), -1);
    }
    done.store(true);
    // The reset has to wait for this join, or it would run beside the game thread's calls.
    game.join();
    MouseLook::resetForTesting();
}

}  // namespace

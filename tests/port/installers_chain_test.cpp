// The port's installers in the entry point's order: on the buffer swap each
// wraps the one before, so one frame runs actor list, quick save, free
// camera, cheats and then the game, each once.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "port/game_layout.h"
#include "port/port_installers.h"
#include "tests/support/runtime/guest_harness.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace GameLayout;

int gameSwaps = 0;
uint32_t goldSeenByGame = 0;
// It stands at the bottom of the chain. Gold is copied at the moment of the call, because a look
// at memory afterwards could not tell whether the cheat ran before or after the game.
void gameSwap(uint8_t* rdram, R5900Context*, PS2Runtime*) {
    ++gameSwaps;
    std::memcpy(&goldSeenByGame, rdram + kGoldWords, 4);
}

TEST(PortInstallers, OneFrameRunsEveryBufferSwapOverrideOnceAndThenTheGame) {
    vektest::TempDir folder;
    // Quick save is switched on by this file in the current folder, so the test moves there before
    // the setups run.
    folder.write("quicksave.on", "");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    setenv("VEK_CHEATS", "gold", 1);
    setenv("VEK_FREECAM", "1", 1);
    setenv("VEK_IMPOSTAZIONI", (folder / "settings.ini").c_str(), 1);
    {
        // The inner block destroys the guest before the folder and the environment are put back.
        vektest::GuestHarness guest;
        guest.registerFunction(kBufferSwap, &gameSwap);
        GameHooks::resetForTest();
        Cheats::resetForTest();
        FreeCamera::resetForTest();
        QuickSave::resetForTest();
        ActorList::resetForTest();
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // The order matters: each setup wraps the entry it finds, so the last one to wrap is the
        // first to run in a frame.
        GameHooks::install(&guest.runtime());
        Cheats::setup(&guest.runtime());
        FreeCamera::setup(&guest.runtime());
        QuickSave::setup(&guest.runtime());
        ActorList::setup(&guest.runtime());
        PostEffects::setup(&guest.runtime());
        ::testing::internal::GetCapturedStderr();
        const std::string log = ::testing::internal::GetCapturedStdout();
        EXPECT_LT(log.find("[vek] cheat on: gold"), log.find("[vek] free camera ready"));
        EXPECT_LT(log.find("[vek] free camera ready"), log.find("[vek] quick save ready"));
        EXPECT_LT(log.find("[vek] quick save ready"), log.find("[vek] F10 actor list: off"));
        // Post effects were set up last, yet the actor list is still outermost, so post effects do
        // not touch the buffer swap.
        EXPECT_EQ(guest.runtime().lookupGuestFunction(kBufferSwap), &ActorList::onFrame);

        guest.ctx().pc = kBufferSwap;
        guest.runtime().lookupGuestFunction(kBufferSwap)(guest.rdram(), &guest.ctx(), &guest.runtime());
        EXPECT_EQ(gameSwaps, 1);
        // The cheat had already written 9999 when the game's swap ran.
        EXPECT_EQ(goldSeenByGame, 9999u);
        // The installers' shared state is cleared while the guest still exists.
        FreeCamera::resetForTest();
        QuickSave::resetForTest();
        Cheats::resetForTest();
        ActorList::resetForTest();
        GameHooks::resetForTest();
    }
    for (const char* name : {"VEK_CHEATS", "VEK_FREECAM", "VEK_IMPOSTAZIONI"}) unsetenv(name);
    std::filesystem::current_path(before);
}

}  // namespace

// Cheats on a 32 MB guest: the names VEK_CHEATS chooses, the words forced in
// front of the buffer swap with the game's other bits kept, and nofilms.

#include "port/cheats.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "port/game_hooks.h"
#include "port/game_layout.h"
#include "tests/support/runtime/guest_harness.h"

namespace {

using namespace GameLayout;

int swaps = 0;
void gameSwap(uint8_t*, R5900Context*, PS2Runtime*) { ++swaps; }
void gameFilm(uint8_t*, R5900Context*, PS2Runtime*) {}

// Bits follow the order of the known names, from invincible at 0 to nofilms at 7, so 0x87 is bits
// 0, 1, 2 and 7. Second names give the same bit, as "health" does for invincible. Empty pieces are
// dropped without being reported, and a space inside a name stays, as in "x y".
TEST(CheatNames, NamesAreTrimmedLowerCasedAndMatchedWithSecondNames) {
    struct Row {
        const char* text;
        uint64_t chosen;
        std::vector<std::string> unknown;
    };
    const Row rows[] = {
        {"Gold, ,HEALTH,,nofmv", (1u << 4) | (1u << 0) | (1u << 7), {}},
        {"god", 0, {"god"}},
        {"\tSalvo\t,allsalvos,Unlock ,x y", (1u << 3) | (1u << 6) | (1u << 5), {"x y"}},
        {"invincible,weapons,onehit,nofilms", 0x87, {}},
        {",,", 0, {}},
    };
    for (const Row& row : rows) {
        std::vector<std::string> unknown;
        EXPECT_EQ(Cheats::parseCheatNames(row.text, unknown), row.chosen) << row.text;
        EXPECT_EQ(unknown, row.unknown) << row.text;
    }
}

class CheatsTest : public vektest::GuestTest {
protected:
    // The game's functions are registered before any setup, so a test can tell by the pointer
    // whether setup replaced them.
    void SetUp() override {
        Cheats::resetForTest();
        GameHooks::resetForTest();
        swaps = 0;
        guest.registerFunction(kBufferSwap, &gameSwap);
        guest.registerFunction(kStreamFilmPlayer, &gameFilm);
        guest.registerFunction(kNumberedFilmPlayer, &gameFilm);
    }
    void TearDown() override {
        unsetenv("VEK_CHEATS");
        Cheats::resetForTest();
    }
    // Sets the variable first, because setup reads its choice from there, and returns what setup
    // printed.
    std::string setup(const char* value) {
        setenv("VEK_CHEATS", value, 1);
        ::testing::internal::CaptureStdout();
        Cheats::setup(&guest.runtime());
        return ::testing::internal::GetCapturedStdout();
    }
    void swap() {
        guest.ctx().pc = kBufferSwap;
        guest.runtime().lookupGuestFunction(kBufferSwap)(guest.rdram(), &guest.ctx(), &guest.runtime());
    }
};

TEST_F(CheatsTest, ChosenWordsAreForcedAtEverySwapAndOtherBitsKept) {
    const std::string log = setup("invincible,weapons,gold,allsalvos");
    EXPECT_NE(log.find("[vek] cheat on: invincible (bit 0x800 of 0x4BDAE4)"), std::string::npos) << log;
    EXPECT_NE(log.find("[vek] cheat on: gold (0x551180 = 0x270F, 4 words)"), std::string::npos) << log;
    guest.write32(kPlayerFlagsWord, 0x00010001);
    swap();
    EXPECT_EQ(swaps, 1);
    // The two flag cheats add 0x880, 0x800 for invincible and 0x80 for weapons, to the 0x00010001
    // already there.
    EXPECT_EQ(guest.read32(kPlayerFlagsWord), 0x00010881u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(guest.read32(kGoldWords + 4 * i), 9999u);
    // The word just past the four gold words must stay 0, and so must entry 126 of the salvo table
    // below, whose last forced entry is 125.
    EXPECT_EQ(guest.read32(kGoldWords + 16), 0u);
    EXPECT_EQ(guest.read32(kSalvoFlagsA), 0xFFFFFFFFu);
    EXPECT_EQ(guest.read32(kSalvoFlagsB + 28), 0xFFFFFFFFu);
    EXPECT_EQ(guest.read32(kSalvoTable + 125 * 4), 0xA70FA70Fu);
    EXPECT_EQ(guest.read32(kSalvoTable + 126 * 4), 0u);

    // The game lowers them during a frame; the next swap forces them again.
    guest.write32(kPlayerFlagsWord, 0x2);
    guest.write32(kGoldWords + 8, 12);
    swap();
    EXPECT_EQ(guest.read32(kPlayerFlagsWord), 0x882u);
    EXPECT_EQ(guest.read32(kGoldWords + 8), 9999u);
    EXPECT_EQ(guest.read32(kSalvoCount), 0u);  // salvo was not chosen
}

// Skipping films needs no forced words, so the swap must still be the game's own function.
TEST_F(CheatsTest, NofilmsAloneInstallsTheFilmSkipAndNoSwapOverride) {
    const std::string log = setup("nofmv");
    EXPECT_NE(log.find("[vek] cheat on: nofilms ("), std::string::npos) << log;
    EXPECT_EQ(guest.runtime().lookupGuestFunction(kBufferSwap), &gameSwap);
    EXPECT_EQ(guest.runtime().lookupGuestFunction(kStreamFilmPlayer), &GameHooks::skipStreamFilm);
    EXPECT_EQ(guest.runtime().lookupGuestFunction(kNumberedFilmPlayer), &GameHooks::skipNumberedFilm);
}

TEST_F(CheatsTest, AnUnknownNameIsReportedAndChoosesNothing) {
    const std::string log = setup("God");
    // Comparing the whole log shows that no "cheat on" line was printed, and that the name is
    // reported in lower case.
    EXPECT_EQ(log,
              "[vek] cheat unknown: god (known: invincible, weapons, onehit, salvo, gold, unlock, allsalvos, "
              "nofilms)\n");
    EXPECT_EQ(guest.runtime().lookupGuestFunction(kBufferSwap), &gameSwap);
}

}  // namespace

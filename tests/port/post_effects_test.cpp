// Post-effect switches on a 32 MB guest: which post effects run, the fog
// dimmed or cut to its end for the game's call and given back after it, and
// screen effects hidden for the game's update and given back only where the
// game left them at 0.

#include "port/post_effects.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/host_clock.h"
#include "port/game_layout.h"
#include "port/port_clock.h"
#include "tests/support/runtime/guest_harness.h"

namespace {

using namespace GameLayout;

// The same address serves as the one record passed to the apply function and as the first of 16
// records, 512 bytes apart, passed to the update.
constexpr uint32_t kRecord = 0x300000;
std::vector<uint8_t> seenByGame;  // the record (or the visible bytes) as the game's call saw it
int gameCalls = 0;

void gameApply(uint8_t* rdram, R5900Context*, PS2Runtime*) {
    ++gameCalls;
    // The copy is taken during the call. The hooks put the record back afterwards, so a changed
    // fog can be seen only here.
    seenByGame.assign(rdram + kRecord, rdram + kRecord + 144);
}

// The game's update: it notes each record's visible byte and switches record 2 on again.
void gameMove(uint8_t* rdram, R5900Context*, PS2Runtime*) {
    ++gameCalls;
    seenByGame.clear();
    for (uint32_t i = 0; i < 16; ++i) seenByGame.push_back(rdram[kRecord + 512 * i + 3]);
    // Index 16, after the 16 visible bytes, holds byte 108 of record 1, which the haze test needs.
    seenByGame.push_back(rdram[kRecord + 512 + 108]);
    rdram[kRecord + 512 * 2 + 3] = 7;
}

// Tests set their switches first and then call setup(), which reads them and prints the start-up
// line. Time comes from a clock that moves only when a test advances it.
class PostEffectsTest : public vektest::GuestTest {
protected:
    void SetUp() override {
        PostEffects::resetForTest();
        port_clock::setClock(&clock);
        gameCalls = 0;
        guest.registerFunction(kApplyPostEffect, &gameApply);
        guest.registerFunction(kScreenEffectMove, &gameMove);
    }
    void TearDown() override {
        for (const char* name : {"VEK_NO_POST", "VEK_HALV_NOPOST", "VEK_NO_POST_KEEP", "VEK_NO_POST_FOG",
                                 "VEK_NO_POST_DARKFOG", "VEK_NO_VIGNETTE", "VEK_NO_VIGNETTE_IDS", "VEK_NO_HAZE",
                                 "VEK_NO_DOF"}) {
            unsetenv(name);
        }
        // The clock is a member of the fixture, so the port must let go of its pointer before the
        // fixture is destroyed.
        port_clock::setClock(nullptr);
        PostEffects::resetForTest();
    }
    std::string setup() {
        ::testing::internal::CaptureStdout();
        PostEffects::setup(&guest.runtime());
        return ::testing::internal::GetCapturedStdout();
    }
    // Runs one post effect of that id; true when the game's function ran.
    bool apply(uint8_t id) {
        guest.rdram()[kRecord] = id;
        const int before = gameCalls;
        guest.ctx().pc = kApplyPostEffect;
        guest.ctx().gpr[kRegA1].u32[0] = kRecord;
        guest.ctx().gpr[kRegRa].u32[0] = 0x100200;
        guest.runtime().lookupGuestFunction(kApplyPostEffect)(guest.rdram(), &guest.ctx(), &guest.runtime());
        return gameCalls > before;
    }
    // A fog of one colour and the given stops (density, position).
    void fog(uint8_t grey, const std::vector<std::pair<uint8_t, uint8_t>>& stops) {
        std::memset(guest.rdram() + kRecord, 0, 144);
        guest.rdram()[kRecord] = 5;
        std::memset(guest.rdram() + kRecord + 24, grey, 3);
        guest.write32(kRecord + 104, 1);
        for (size_t i = 0; i < stops.size(); ++i) {
            guest.rdram()[kRecord + 108 + i] = stops[i].first;
            guest.rdram()[kRecord + 124 + i] = stops[i].second;
        }
        guest.write32(kRecord + 140, static_cast<uint32_t>(stops.size()));
    }
    std::vector<uint8_t> record() { return {guest.rdram() + kRecord, guest.rdram() + kRecord + 144}; }
    platform::ManualHostClock clock{1'000'000'000};
};

TEST_F(PostEffectsTest, NoPostRunsTheDefaultKeepListAndTheFogRules) {
    setenv("VEK_NO_POST", "1", 1);
    const std::string line = setup();
    EXPECT_NE(line.find("runs only for: base, water, cross_fade, dim gradation_fog at 100%, gradation_fog past its "
                        "end in water areas)"),
              std::string::npos)
        << line;
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(apply(1));
    EXPECT_TRUE(apply(20));
    EXPECT_FALSE(apply(9));
    EXPECT_EQ(guest.ctx().pc, 0x100200u);
    // The second skip of the same id must not add a second log line; the find and rfind below meet
    // at the same place only if there is one.
    EXPECT_FALSE(apply(9));
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[vek] post effects: area 000, skipped bloom_glare\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("skipped bloom_glare"), log.rfind("skipped bloom_glare"));  // once per kind and area
    EXPECT_NE(log.find("first screen effect skipped (id 9)"), std::string::npos) << log;

    fog(40, {{100, 0}, {200, 255}});  // dark: kept unchanged at 100%
    const std::vector<uint8_t> darkFog = record();
    EXPECT_TRUE(apply(5));
    EXPECT_EQ(seenByGame, darkFog);

    fog(250, {{100, 0}, {50, 128}, {200, 255}});  // light, no water yet: skipped
    EXPECT_FALSE(apply(5));
    // Id 18 is the water effect. Running it notes the time, which lets the light fog through for
    // the next half second.
    EXPECT_TRUE(apply(18));
    // apply(18) changed the record's id byte, so the fog is built again before its copy is taken
    // for the comparison.
    const std::vector<uint8_t> lightFog = (fog(250, {{100, 0}, {50, 128}, {200, 255}}), record());
    EXPECT_TRUE(apply(5));  // water less than 0.5 s ago: only its end
    EXPECT_EQ(seenByGame[140], 3);
    // The stops (100,0), (50,128), (200,255) become (0,0), (0,254), (200,255): no fog up to
    // position 254 and the last density at the very end.
    EXPECT_EQ(std::vector<uint8_t>(seenByGame.begin() + 108, seenByGame.begin() + 111), (std::vector<uint8_t>{0, 0, 200}));
    EXPECT_EQ(std::vector<uint8_t>(seenByGame.begin() + 124, seenByGame.begin() + 127), (std::vector<uint8_t>{0, 254, 255}));
    // The cut is made in the game's own record, so all 144 bytes must be back once the call
    // returns.
    EXPECT_EQ(record(), lightFog);
    // 0.6 s without water is past the 0.5 s limit, so the same fog is skipped again.
    clock.advance(600'000'000);
    EXPECT_FALSE(apply(5));
}

TEST_F(PostEffectsTest, KeepingTheFogTurnsTheFogRulesOff) {
    setenv("VEK_NO_POST", "1", 1);
    // Of this list 5 and 7 are taken, while x40 and 0 are passed over. It replaces the default
    // list, so id 1 no longer runs.
    setenv("VEK_NO_POST_KEEP", "5;x40,0,7", 1);
    EXPECT_NE(setup().find("runs only for: gradation_fog, directional_glow)"), std::string::npos);
    EXPECT_EQ(PostEffects::settings().darkFogDimming, 0);
    EXPECT_FALSE(PostEffects::settings().fogPastEnd);
    // A light fog with no water before it would be skipped under the fog rules; here it runs
    // because 5 is in the list.
    fog(250, {{100, 0}});
    EXPECT_TRUE(apply(5));
    EXPECT_FALSE(apply(1));
}

TEST_F(PostEffectsTest, DarkFogZeroSkipsDarkFogOrCutsItInWater) {
    setenv("VEK_NO_POST", "1", 1);
    setenv("VEK_NO_POST_DARKFOG", "0", 1);
    setup();
    fog(40, {{100, 0}, {90, 255}});
    EXPECT_FALSE(apply(5));
    EXPECT_TRUE(apply(18));
    fog(40, {{100, 0}, {90, 255}});
    EXPECT_TRUE(apply(5));
    // The fog went in with two stops, so a count of 3 shows that it was cut to its end and not
    // passed on whole.
    EXPECT_EQ(seenByGame[140], 3);
}

TEST_F(PostEffectsTest, ADimmedFogInWaterGainsAnEndStopForTheCall) {
    setenv("VEK_NO_POST", "1", 1);
    setenv("VEK_NO_POST_DARKFOG", "50", 1);
    setup();
    EXPECT_TRUE(apply(18));
    fog(40, {{100, 0}, {60, 128}});
    const std::vector<uint8_t> before = record();
    EXPECT_TRUE(apply(5));
    EXPECT_EQ(seenByGame[140], 3);
    // At 50% the densities 100 and 60 become 50 and 30. The fog stopped at position 128, so a
    // third stop is added at 255, with density 128.
    EXPECT_EQ(std::vector<uint8_t>(seenByGame.begin() + 108, seenByGame.begin() + 111), (std::vector<uint8_t>{50, 30, 128}));
    EXPECT_EQ(seenByGame[126], 255);
    EXPECT_EQ(record(), before);
}

TEST_F(PostEffectsTest, HalvNoPostRunsNothing) {
    setenv("VEK_HALV_NOPOST", "1", 1);
    EXPECT_NE(setup().find("(VEK_HALV_NOPOST=1, Halvoret's patch: classSCREFC::apply_effect 0x2E43F0 not run)"),
              std::string::npos);
    // Ids 1 and 18 run under VEK_NO_POST, but this switch lets neither through.
    EXPECT_FALSE(apply(1));
    EXPECT_FALSE(apply(18));
}

TEST_F(PostEffectsTest, VignetteHidesItsTypesAndGivesBackOnlyWhatTheGameLeftAtZero) {
    setenv("VEK_NO_VIGNETTE", "1", 1);
    EXPECT_EQ(setup(), "[vek] vignette off (classSCREFC::move 0x2E4EF0)\n");
    // The nine types not listed are 0. Records 0 to 2 are hidden by type alone, the two of type 6
    // depend on their size words, and types 5 and 3 are left visible.
    const uint8_t types[16] = {11, 16, 11, 6, 6, 5, 3};
    for (uint32_t i = 0; i < 16; ++i) {
        guest.rdram()[kRecord + 512 * i] = types[i];
        guest.rdram()[kRecord + 512 * i + 3] = 1;
    }
    // The sign does not count: -32 is still small, while 33 in the next record is just over the
    // limit.
    guest.write32(kRecord + 512 * 3 + 20, static_cast<uint32_t>(-32));  // small: hidden
    guest.write32(kRecord + 512 * 4 + 32, 33);                          // not small: shown
    // The area number is logged in hexadecimal with three digits, so 0x12 appears as 012.
    guest.write32(kAreaHalfword, 0x12);
    guest.ctx().pc = kScreenEffectMove;
    guest.ctx().gpr[kRegA0].u32[0] = kRecord;
    ::testing::internal::CaptureStdout();
    guest.runtime().lookupGuestFunction(kScreenEffectMove)(guest.rdram(), &guest.ctx(), &guest.runtime());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[vek] vignette: area 012, skipped: soft filter, grain, colour wash\n");
    // Records 0 to 3 were hidden while the game's update ran, and record 4 with its 33 was not.
    EXPECT_EQ(std::vector<uint8_t>(seenByGame.begin(), seenByGame.begin() + 8),
              (std::vector<uint8_t>{0, 0, 0, 0, 1, 1, 1, 1}));
    // The game left this byte at 0, so the hook restores the 1. Record 2 was set to 7 during the
    // call, and restoring it would undo the game's own change.
    EXPECT_EQ(guest.rdram()[kRecord + 3], 1);
    EXPECT_EQ(guest.rdram()[kRecord + 512 * 2 + 3], 7);  // set by the game meanwhile
    EXPECT_EQ(guest.rdram()[kRecord + 512 * 3 + 3], 1);
}

TEST_F(PostEffectsTest, HazeHidesAThinHazeOrTheGlowOfABrightOne) {
    setenv("VEK_NO_HAZE", "1", 1);
    setenv("VEK_NO_DOF", "1", 1);
    EXPECT_EQ(setup(), "[vek] vignette off, haze off, depth of field off (classSCREFC::move 0x2E4EF0)\n");
    uint8_t* thin = guest.rdram() + kRecord;
    thin[0] = 5;
    thin[3] = 1;
    const float far = 50.0f;
    // The float at +16 decides between the two: at 50 the whole record is hidden, while at 200
    // with a bright colour only its first density goes.
    std::memcpy(thin + 16, &far, 4);
    uint8_t* bright = guest.rdram() + kRecord + 512;
    bright[0] = 5;
    bright[3] = 1;
    const float near = 200.0f;
    std::memcpy(bright + 16, &near, 4);
    guest.write32(kRecord + 512 + 104, 1);
    guest.write32(kRecord + 512 + 140, 1);
    bright[108] = 9;
    std::memset(bright + 24, 200, 3);
    guest.ctx().pc = kScreenEffectMove;
    guest.ctx().gpr[kRegA0].u32[0] = kRecord;
    ::testing::internal::CaptureStdout();
    guest.runtime().lookupGuestFunction(kScreenEffectMove)(guest.rdram(), &guest.ctx(), &guest.runtime());
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(seenByGame[0], 0);
    EXPECT_EQ(seenByGame[1], 1);  // the bright haze keeps its visible byte, loses its byte at 108
    // Byte 108 was 9 before the call and is 9 again after it; the game saw 0.
    EXPECT_EQ(seenByGame[16], 0);
    EXPECT_EQ(bright[108], 9);
    EXPECT_EQ(thin[3], 1);
}

TEST(PostEffectIds, ListsTakeTheNumbersOneToThirtyOne) {
    EXPECT_EQ(PostEffects::parseIdList(""), 0u);
    // Id n is bit n of the result. Commas, spaces and semicolons all separate, and x40 adds no
    // bit.
    EXPECT_EQ(PostEffects::parseIdList("3,16 x40;0 31"), (1u << 3) | (1u << 16) | (1u << 31));
    // The minus is not read as a sign, so this is plain 5.
    EXPECT_EQ(PostEffects::parseIdList("-5"), 1u << 5);
    // A number too large for any integer type gives no id instead of wrapping round to one in
    // range.
    EXPECT_EQ(PostEffects::parseIdList("99999999999999999999"), 0u);
    std::string refused;
    // Refused words do not stop the rest: 1 and 18 still count. 5x is refused whole and not read
    // as 5.
    EXPECT_EQ(PostEffects::parseIdList("1, 18;water 40 5x", &refused), (1u << 1) | (1u << 18));
    EXPECT_EQ(refused, "'water': not a number; '40': outside 1 to 31; '5x': not a number");
}

}  // namespace

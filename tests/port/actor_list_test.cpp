// The actor list on a 32 MB guest with synthetic actor lists: the golden
// report of a scene with a duplicate, a cycle and an actor at the end of
// memory; the report without a player; directions; F10 held over frames.

#include "port/actor_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

#include "platform/media_published_input.h"
#include "port/game_layout.h"
#include "tests/support/runtime/guest_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_files.h"

namespace {

using namespace GameLayout;

// Builds small scenes by writing actors, linked lists and a few game words straight into guest
// memory, then checks the report text that the actor list makes from them. A test places actors,
// links them into numbered lists and calls buildReport, which reads nothing but that memory and
// the time text it is given. The last test goes the whole way instead: setup hooks the buffer
// swap, F10 is published as held, and the written files are read back. An actor must be placed
// before its life or flags are set, because placing it clears its bytes.
class ActorScene : public vektest::GuestTest {
protected:
    // The 64 bytes are sixteen 4-byte list heads. With them zero a scene has no actors until
    // list() sets a head, so a test without list 0 has no player.
    void SetUp() override { std::memset(guest.rdram() + kActorListHeads, 0, 64); }
    // An actor at address with its group, id and position.
    void actor(uint32_t address, uint8_t group, uint8_t id, float x, float y, float z) {
        // Fields a test does not set read as 0, which gives the golden rows their "cond 0 disp 00
        // fade 00". The clearing also lets a loop place a new actor at an address it has already
        // used.
        std::memset(guest.rdram() + address, 0, kActorBytes);
        guest.rdram()[address + kActorGroup] = group;
        guest.rdram()[address + kActorId] = id;
        std::memcpy(guest.rdram() + address + kActorX, &x, 4);
        std::memcpy(guest.rdram() + address + kActorY, &y, 4);
        std::memcpy(guest.rdram() + address + kActorZ, &z, 4);
    }
    // Writes the two signed halfwords that the report prints as a/b, so life(0x200000, 30, 40)
    // shows as 30/40. Call it after actor(), which would set both back to 0.
    void life(uint32_t address, int16_t a, int16_t b) {
        std::memcpy(guest.rdram() + address + kActorLifeA, &a, 2);
        std::memcpy(guest.rdram() + address + kActorLifeB, &b, 2);
    }
    // A list of links at linkBase (8 bytes each) to the actors, the last link
    // pointing to loopTo (0 ends the list).
    void list(uint32_t n, uint32_t linkBase, const std::vector<uint32_t>& actors, uint32_t loopTo = 0) {
        // The head of list n is the word at 4 * n. An empty actors vector would still point it at
        // linkBase without writing a link there, so give at least one actor.
        guest.write32(kActorListHeads + 4 * n, linkBase);
        for (size_t i = 0; i < actors.size(); ++i) {
            const uint32_t link = linkBase + 8 * static_cast<uint32_t>(i);
            // A link is two words, the next link and then the actor. For {0x202000, 0x201000} at
            // 0x300200 the first link holds 0x300208 and 0x202000, the second holds loopTo and
            // 0x201000.
            guest.write32(link, i + 1 < actors.size() ? link + 8 : loopTo);
            guest.write32(link + 4, actors[i]);
        }
    }
};

// Six links besides the player's lead to only three more rows: one actor is out of range, the
// fighter comes up a second time in list 4, and the door is linked twice in a ring. The text is
// compared whole, so a change to a column width or a word of the report must be made here too.
TEST_F(ActorScene, GoldenReportOfAnArenaWithADuplicateAndACycle) {
    guest.write32(kAreaHalfword, kArenaArea);
    // The two angles have different zeros: raw 0x0800 for the camera and raw 0 for the player both
    // point along +z. That is why the screen and player columns agree in this scene.
    guest.write32(kCameraAngleHalfword, 0x0800);  // camera looking along +z
    actor(0x200000, 0, 0, 0, 0, 0);               // the player, facing +z
    life(0x200000, 30, 40);
    actor(0x201000, 2, 9, 0, 5, 100);    // straight ahead
    life(0x201000, 7, 8);
    actor(0x202000, 4, 34, 100, 0, 0);   // the rudis, held by the player, to the left
    guest.write32(0x202000 + kActorHolder, 0x200000);
    guest.rdram()[0x202000 + kActorFlag] = 0x04;
    guest.write32(0x202000 + kActorCond, 1);
    actor(0x203000, 8, 128, -100, 0, -100);  // a door behind to the right, being removed
    guest.rdram()[0x203000 + kActorFlag] = 0x08;
    list(0, 0x300000, {0x200000});
    // 0x1FFFF00 lies only 0x100 bytes below the end of the 32 MB, which is 0x2000000.
    list(2, 0x300100, {0x201000, 0x1FFFF00});         // an actor past the valid range is passed over
    list(4, 0x300200, {0x202000, 0x201000});          // the fighter again: listed once, in list 2
    // The second link leads back to 0x300300, so a walk that stopped only at a zero link would
    // never end.
    list(8, 0x300300, {0x203000, 0x203000}, 0x300300);  // a cycle back to its first link
    guest.write32(kArenaEnemyGroups, 0);               // no dropping enemy known
    guest.write32(kArenaZoneTable, 0x310000);
    guest.write32(0x310000, 0x01001000);  // one record at +0x10
    guest.rdram()[0x310010] = 5;
    // The x and z of these corners are given in opposite orders, yet the report says x=-10..10 and
    // z=20..30. Its distance and height go to the middle of the zone, (0, 2.5, 25): 25 units
    // ahead, and 2.5 printed as "dy 2".
    const float corner[3] = {10, 0, 20}, opposite[3] = {-10, 5, 30};  // each pair ordered low to high
    std::memcpy(guest.rdram() + 0x310010 + 32, corner, sizeof(corner));
    std::memcpy(guest.rdram() + 0x310010 + 48, opposite, sizeof(opposite));

    // The time is passed in as text, which keeps the report the same on every run.
    const ActorList::Report report = ActorList::buildReport(guest.rdram(), "2026-01-02 03:04:05");
    // The rows are the player, the fighter, the rudis and the door. The door at (-100, 0, -100) is
    // 141 units away, the rounded root of 100 * 100 + 100 * 100.
    EXPECT_EQ(report.rows, 4u);
    EXPECT_TRUE(report.rudisFound);
    EXPECT_EQ(report.text,
              "Kestrava - actor list (F10) - 2026-01-02 03:04:05 - SLUS-28514 game - area 089 (137 in quicksave.ini)\n"
              "Player: actor 00200000 at x=0.0 y=0.0 z=0.0, height 0 units, life 30/40, facing raw 0000, camera raw 0800\n"
              "Distances are in game units, flat on the ground (the player's height above is in the same units).\n"
              "\"screen\" = as you see it: ahead = into the screen, left/right = screen left/right.\n"
              "\"player\" = from where the player's body faces.\n"
              "\"dy\" = height difference from the player.\n"
              "\n"
              "RUDIS: actor 00202000 at x=100.0 y=0.0 z=0.0, held by the player, 100 units away, screen: left, player: "
              "left, dy 0, its on-screen marker can show (when it is in view and not behind a wall)\n"
              "GOAL: to win, stand holding the rudis in the zone at x=-10..10 y=0..5 z=20..30, 25 units away, screen: "
              "ahead, player: ahead, dy 2\n"
              "\n"
              "  # list address  group   id type kind set  name                              x         y         z     "
              "dist screen       player        dy   life    state\n"
              "  1    0 00200000 player  00   00   00 0.0  the player                         0.0       0.0       0.0 "
              "        -  -            -             -   30/40  [flag 00 cond 0 disp 00 fade 00]\n"
              "  2    2 00201000 fighter 09   00   00 0.0  Em09 guard?                        0.0       5.0     100.0 "
              "      100 ahead        ahead            5     7/8  [flag 00 cond 0 disp 00 fade 00]\n"
              "  3    4 00202000 weapon  22   00   00 0.0  RUDIS (wooden sword)             100.0       0.0       0.0 "
              "      100 left         left             0     0/0 held by the player [flag 04 cond 1 disp 00 fade 00]\n"
              "  4    8 00203000 object  80   00   00 0.0  Om80 door?                      -100.0       0.0    -100.0 "
              "      141 behind-right behind-right     0       - being removed [flag 08 cond 0 disp 00 fade 00]\n"
              "\n"
              "set = mSet_file_type.mSet_no (its place in the area's set files); flag = mBe_flag (08 = being removed), "
              "cond = mCondition, disp = mDisp_status, fade = mFade_alpha:\n"
              "raw values for mods, their meaning is not all known. Names with \"?\" are guesses from the names of the "
              "game's functions.\n");
}

// Two enemies carry the same set numbers, and only the one not being removed may be named as the
// one that leaves the rudis. No weapon is placed, so the report has to say that the rudis is not
// created yet.
TEST_F(ActorScene, InTheArenaTheEnemyThatLeavesTheRudisIsNamed) {
    guest.write32(kAreaHalfword, kArenaArea);
    guest.write32(kCameraAngleHalfword, 0x0800);
    actor(0x200000, 0, 0, 0, 0, 0);
    actor(0x201000, 2, 66, 0, 0, 50);  // set 3.7: the one
    guest.rdram()[0x201000 + kActorSetNo] = 7;
    guest.rdram()[0x201000 + kActorSetFileType] = 3;
    life(0x201000, 12, 20);
    actor(0x202000, 2, 66, 0, 0, 60);  // set 3.7 too, but being removed
    guest.rdram()[0x202000 + kActorSetNo] = 7;
    guest.rdram()[0x202000 + kActorSetFileType] = 3;
    guest.rdram()[0x202000 + kActorFlag] = 0x08;
    list(0, 0x300000, {0x200000});
    // The enemy being removed comes first in the list, so taking the first match would name the
    // wrong actor.
    list(2, 0x300100, {0x202000, 0x201000});
    guest.write32(kArenaEnemyGroups, 0x320000);
    guest.rdram()[kArenaGroupIndex] = 2;
    // With group index 2 the byte read is at 2 + 4 in the table, and its 3 is the file type both
    // enemies were given.
    guest.rdram()[0x320000 + 2 + 4] = 3;
    const std::string text = ActorList::buildReport(guest.rdram(), "t").text;
    EXPECT_NE(text.find("RUDIS: not created yet. In this arena the game makes it appear where one enemy dies: Em42 "
                        "elephant?, actor 00201000 at x=0.0 y=0.0 z=50.0, life 12/20, 50 units away, screen: ahead, "
                        "player: ahead, dy 0.\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(" 0   12/20 LEAVES THE RUDIS WHEN IT DIES ["), std::string::npos) << text;
    // The removed enemy's row must not carry the mark. Its life reads 0/0 because life() was never
    // called for it.
    EXPECT_NE(text.find(" 0     0/0 being removed ["), std::string::npos) << text;
}

// List 0 stays empty, which is what makes the scene one without a player. The rudis is still found
// and described, but its distance, directions and height difference become dashes.
TEST_F(ActorScene, WithoutAPlayerNoDistanceIsGiven) {
    guest.write32(kAreaHalfword, 0x12);
    actor(0x202000, 4, 34, 100, 0, 0);
    list(4, 0x300200, {0x202000});
    const ActorList::Report report = ActorList::buildReport(guest.rdram(), "t");
    EXPECT_NE(report.text.find("No player in the scene (menu, film or loading): no distances or directions.\n"),
              std::string::npos);
    EXPECT_NE(report.text.find("RUDIS: actor 00202000 at x=100.0 y=0.0 z=0.0, free, lying in the scene\n"),
              std::string::npos)
        << report.text;
    EXPECT_NE(report.text.find("        -  -            -             -     0/0 free ["), std::string::npos)
        << report.text;
}

TEST_F(ActorScene, DirectionsFollowTheCameraAndFallIntoTheNextSectorAtTheirEdge) {
    guest.write32(kCameraAngleHalfword, 0x0800);
    actor(0x200000, 0, 0, 0, 0, 0);
    list(0, 0x300000, {0x200000});
    struct Row {
        double degrees;  // bearing from +z toward +x
        const char* screen;
    };
    const Row rows[] = {{0, "ahead"}, {22.4, "ahead"}, {22.5, "ahead-left"}, {90, "left"},
                        {180, "behind"}, {-90, "right"}, {-22.6, "ahead-right"}};
    for (const Row& row : rows) {
        const double radians = row.degrees * M_PI / 180.0;
        // Bearings start at +z and turn toward +x, so the sine goes to x and the cosine to z: 90
        // degrees puts the actor at x=1000 with z near 0, which is left on the screen.
        actor(0x201000, 1, 1, static_cast<float>(1000 * std::sin(radians)), 0,
              static_cast<float>(1000 * std::cos(radians)));
        list(1, 0x300100, {0x201000});
        const std::string text = ActorList::buildReport(guest.rdram(), "t").text;
        // The name is padded to the 12 characters of its column, so "ahead" cannot match a row
        // that says "ahead-left". The longest name, "behind-right", has exactly 12; a longer one
        // would make the unsigned subtraction wrap.
        EXPECT_NE(text.find(std::string(" ") + row.screen + std::string(12 - std::strlen(row.screen), ' ') + " " +
                            row.screen),
                  std::string::npos)
            << row.degrees << "\n" << text;
    }
}

// An actor, or a player, at NaN or at infinity lies in no direction.
TEST_F(ActorScene, APositionThatIsNotFiniteHasNoDirection) {
    guest.write32(kCameraAngleHalfword, 0x0800);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct {
        float player[3], other[3];
    } cases[] = {
        {{0, 0, 0}, {nan, 0, 100}},
        {{0, 0, 0}, {inf, 0, 100}},
        {{0, 0, 0}, {100, 0, -inf}},
        {{nan, nan, nan}, {0, 0, 100}},
    };
    for (const auto& c : cases) {
        actor(0x200000, 0, 0, c.player[0], c.player[1], c.player[2]);
        actor(0x201000, 1, 1, c.other[0], c.other[1], c.other[2]);
        list(0, 0x300000, {0x200000});
        list(1, 0x300100, {0x201000});
        const std::string text = ActorList::buildReport(guest.rdram(), "t").text;
        const size_t row = text.find("Npc01 person");
        ASSERT_NE(row, std::string::npos) << text;
        // The search is cut down to this actor's line because the player's own row has dashes in
        // the same columns and would match in any case.
        const std::string line = text.substr(row, text.find('\n', row) - row);
        EXPECT_NE(line.find(" -            -            "), std::string::npos) << line;
    }
}

// The report goes to the working directory, so the test moves into a temporary folder and must
// move back before that folder is removed. The key stays down for five swaps and only the first
// may write.
TEST_F(ActorScene, F10HeldOverManyFramesWritesOneReport) {
    vektest::TempDir folder;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    setenv("VEK_ACTORS", "1", 1);
    ActorList::resetForTest();
    // Static, because the function registered below is a lambda without captures and can reach no
    // local variable.
    static int swaps = 0;
    guest.registerFunction(kBufferSwap, [](uint8_t*, R5900Context*, PS2Runtime*) { ++swaps; });
    ::testing::internal::CaptureStdout();
    // Comes after the swap function is registered and VEK_ACTORS is set: setup reads the variable
    // and puts its hook in front of the function it finds.
    ActorList::setup(&guest.runtime());
    media::InputSnapshot keys;
    keys.keysDown.set(media::key::F10);
    media::publishedInput().publish(keys);
    for (int frame = 0; frame < 5; ++frame) {
        guest.ctx().pc = kBufferSwap;
        // Looking the function up on every frame calls whatever now stands at the swap's address,
        // the hook included. The count of 5 below shows that the game's own swap still runs behind
        // it.
        guest.runtime().lookupGuestFunction(kBufferSwap)(guest.rdram(), &guest.ctx(), &guest.runtime());
    }
    const std::string log = ::testing::internal::GetCapturedStdout();
    // The published input is shared by the whole process, so F10 is released here for the tests
    // that follow.
    media::publishedInput().publish(media::InputSnapshot{});
    std::filesystem::current_path(before);
    unsetenv("VEK_ACTORS");
    EXPECT_EQ(swaps, 5);
    EXPECT_NE(log.find("[vek] F10 actor list: on (VEK_ACTORS=1)"), std::string::npos) << log;
    // Equal first and last positions mean the line is not there twice. Both would also be equal if
    // it were absent, which the next check rules out.
    EXPECT_EQ(log.find("[vek] F10: 0 actors written to attori.txt (area 000)"),
              log.rfind("[vek] F10: 0 actors written to attori.txt (area 000)"));
    EXPECT_NE(log.find("[vek] F10: 0 actors written"), std::string::npos) << log;
    const std::string report = vektest::readFile(folder / "attori.txt");
    EXPECT_EQ(report.rfind("Kestrava - actor list (F10) - ", 0), 0u);
    // Besides attori.txt the report is kept as a copy in actor-lists; a second report would show
    // up as a second file or as differing text.
    size_t copies = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "actor-lists")) {
        EXPECT_EQ(vektest::readFile(entry.path()), report);
        ++copies;
    }
    EXPECT_EQ(copies, 1u);
}

}  // namespace

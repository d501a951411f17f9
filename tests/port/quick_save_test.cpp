// Quick save on a 32 MB guest: the file's round trip, F5 and F4 as held
// keys, and the load state machine against a fake game that changes area.

#include "port/quick_save.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "input/input_hooks.h"
#include "platform/media_input.h"
#include "platform/media_published_input.h"
#include "port/game_layout.h"
#include "tests/support/fifo_wait.h"
#include "tests/support/runtime/guest_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_files.h"

namespace {

using namespace GameLayout;

// Checks the text form both ways: formatPlace's exact output, then parsePlace on that text, on
// reordered text and on damaged text. parsePlace returns how many different keys it accepted, so 7
// means a complete place.
TEST(QuickSaveFile, RoundTripsEveryFieldAndAcceptsAnyOrder) {
    QuickSave::SavedPlace place{0x89, 3, 12.5f, -0.25f, 1234567.0f, 0x80010002u, 7};
    const std::string text = QuickSave::formatPlace(place);
    // Area and life are written as unsigned decimals: 0x89 is 137 and 0x80010002 is 2147549186.
    // Floats keep six significant digits, so z 1234567 is written as 1.23457e+06, which reads back
    // as 1234570.
    EXPECT_EQ(text, "area=137\nentrance=3\nx=12.5\ny=-0.25\nz=1.23457e+06\nlife=2147549186\nweapon=7\n");
    QuickSave::SavedPlace back;
    EXPECT_EQ(QuickSave::parsePlace(text, back), 7);
    EXPECT_EQ(back.life, 0x80010002u);  // a life of 0x80000000 or more reads back
    EXPECT_EQ(back.area, 0x89);
    QuickSave::SavedPlace reordered;
    // The keys come in reverse order, one line ends in CRLF, and the unknown key note is skipped
    // without being counted.
    EXPECT_EQ(QuickSave::parsePlace("weapon=7\r\nnote=x\nlife=5\nz=1\ny=2\nx=3\nentrance=1\narea=2\n", reordered), 7);
    // A hand edit that wrote life twice: the last value holds.
    QuickSave::SavedPlace edited;
    // Only a value that parses replaces an earlier one: life=9 overrides the life in text, and
    // life=oops is then dropped, leaving 9.
    EXPECT_EQ(QuickSave::parsePlace(text + "life=9\nlife=oops\n", edited), 7);
    EXPECT_EQ(edited.life, 9u);
    struct Row {
        const char* text;
        int fields;
    };
    // The refused values lie just outside a field's range (entrance 256 does not fit a byte, life
    // 4294967296 is 2^32), are not numbers, carry a sign or trailing letters, or have a key in the
    // wrong case. One bad line does not stop the lines after it from counting.
    const Row damaged[] = {{"area=70000\n", 0}, {"entrance=256\n", 0}, {"life=4294967296\n", 0}, {"x=abc\n", 0},
                           {"x=1e99\n", 0},     {"Area=1\n", 0},       {"area=-1\n", 0},          {"area=5x\n", 0},
                           {"area=5\nx=1\n", 2},
                           // Keys are counted, not lines: a repeated line counts once, and a key
                           // given twice does not stand in for a missing one.
                           {"area=5\nentrance=1\nx=1\ny=2\nz=3\nlife=7\nlife=8\n", 6},
                           {"area=5\nentrance=1\nx=1\ny=2\nz=3\nlife=7\nweapon=2\nweapon=2\n", 7},
                           {"area=5\narea=5\narea=5\narea=5\narea=5\narea=5\narea=5\n", 1}};
    for (const Row& row : damaged) {
        QuickSave::SavedPlace ignored;
        EXPECT_EQ(QuickSave::parsePlace(row.text, ignored), row.fields) << row.text;
    }
}

// The fake game: its buffer swap performs an asked-for area change after a
// few frames, with the player gone for a while in between.
struct FakeGame {
    // -1 means no change is pending. After a change it stays at 0, so one FakeGame performs a
    // single area change; SetUp assigns a fresh one for each test.
    int framesUntilChange = -1;
    int framesWithoutPlayer = 0;
    // Guest address of the list link that leads to the player; SetUp stores the actor's address at
    // its offset 4.
    uint32_t playerLink = 0x300000;
};
FakeGame fake;

// Stands in for the game at the buffer swap, the point where quick save gets its turn each frame.
// The word at kAreaHalfword holds the current area in its low half and the wanted area in its high
// half.
void fakeSwap(uint8_t* rdram, R5900Context*, PS2Runtime*) {
    uint32_t area;
    std::memcpy(&area, rdram + kAreaHalfword, 4);
    // The countdown starts in the call that first sees the request bit and is already lowered in
    // that same call, so the change falls on the fifth call, counting this one.
    if ((rdram[kAreaRequestByte] & 1) && fake.framesUntilChange < 0) fake.framesUntilChange = 5;
    if (fake.framesUntilChange > 0 && --fake.framesUntilChange == 0) {
        rdram[kAreaRequestByte] &= ~1;
        // Moves the wanted area down and clears the high half: 0x00890012 becomes 0x00000089.
        const uint32_t changed = area >> 16;
        std::memcpy(rdram + kAreaHalfword, &changed, 4);
        fake.framesWithoutPlayer = 20;
        // An empty list head means there is no player. A load has to wait here instead of writing
        // through the old actor address.
        std::memset(rdram + kActorListHeads, 0, 4);
    }
    if (fake.framesWithoutPlayer > 0 && --fake.framesWithoutPlayer == 0) {
        std::memcpy(rdram + kActorListHeads, &fake.playerLink, 4);
    }
}

// Each test runs in its own temporary folder as the current directory, because quick save looks
// for quicksave.on and quicksave.ini there. A test writes its files first, then calls setup(),
// then drives the game one frame() at a time.
class QuickSaveTest : public vektest::GuestTest {
protected:
    void SetUp() override {
        before = std::filesystem::current_path();
        std::filesystem::current_path(folder.path());
        QuickSave::resetForTest();
        fake = FakeGame{};
        // The fake has to be registered before setup(), because quick save hooks itself in over
        // whatever function is at this address.
        guest.registerFunction(kBufferSwap, &fakeSwap);
        // The path to the player is list head, link at 0x300000, then the actor address 0x200000
        // in the link's second word.
        guest.write32(kActorListHeads, 0x300000);
        guest.write32(0x300004, 0x200000);
        guest.write32(kAreaHalfword, 0x12);
    }
    // Published input and the remote control outlive a test, so both are cleared, or a key held at
    // the end of one test would still be down in the next.
    void TearDown() override {
        media::publishedInput().publish(media::InputSnapshot{});
        input_hooks::installRemoteControl({});
        std::filesystem::current_path(before);
        QuickSave::resetForTest();
    }
    std::string setup() {
        ::testing::internal::CaptureStdout();
        QuickSave::setup(&guest.runtime());
        return ::testing::internal::GetCapturedStdout();
    }
    // One frame with these keys held.
    std::string frame(std::initializer_list<int> keys = {}) {
        media::InputSnapshot snapshot;
        for (int key : keys) snapshot.keysDown.set(key);
        // Each frame replaces the whole keyboard state, so frame() without keys is also how a test
        // releases a key.
        media::publishedInput().publish(snapshot);
        ::testing::internal::CaptureStdout();
        guest.ctx().pc = kBufferSwap;
        guest.runtime().lookupGuestFunction(kBufferSwap)(guest.rdram(), &guest.ctx(), &guest.runtime());
        return ::testing::internal::GetCapturedStdout();
    }
    // One frame after a key went down and up within one poll of the window.
    std::string frameAfterTap(int key) {
        media::Input window;
        window.beginFrame();
        window.setKey(key, true);
        // The key is up again before the snapshot is taken, so only the window's record of the
        // press can trigger the hotkey.
        window.setKey(key, false);
        media::publishedInput().publish(window.snapshot());
        ::testing::internal::CaptureStdout();
        guest.ctx().pc = kBufferSwap;
        guest.runtime().lookupGuestFunction(kBufferSwap)(guest.rdram(), &guest.ctx(), &guest.runtime());
        return ::testing::internal::GetCapturedStdout();
    }
    void playerAt(float x, float y, float z, uint32_t life, uint8_t weapon) {
        uint8_t* actor = guest.rdram() + 0x200000;
        std::memcpy(actor + kActorX, &x, 4);
        std::memcpy(actor + kActorY, &y, 4);
        std::memcpy(actor + kActorZ, &z, 4);
        // Life is one word with two halves, logged high half first: 0x00280032 shows as 40/50.
        std::memcpy(actor + kActorLifeB, &life, 4);
        actor[kActorWeapon] = weapon;
    }
    float playerX() {
        float x;
        std::memcpy(&x, guest.rdram() + 0x200000 + kActorX, 4);
        return x;
    }
    vektest::TempDir folder;
    std::filesystem::path before;
};

TEST_F(QuickSaveTest, OffWithoutTheSwitchFile) {
    EXPECT_EQ(setup(), "");
    // With the feature off, the swap function must still be the game's own, not a wrapper.
    EXPECT_EQ(guest.runtime().lookupGuestFunction(kBufferSwap), &fakeSwap);
}

TEST_F(QuickSaveTest, F5HeldSavesOnceAndF4InTheSameAreaPlacesThePlayer) {
    folder.write("quicksave.on", "");
    EXPECT_NE(setup().find("[vek] quick save ready: F5 saves, F4 loads ("), std::string::npos);
    guest.rdram()[kEntranceByte] = 2;
    playerAt(1.5f, 2.0f, -3.0f, 0x00280032, 4);
    const std::string saved = frame({media::key::F5});
    // The log shows the area in hexadecimal (012), while the file holds the same area in decimal
    // (18).
    EXPECT_EQ(saved, "[vek] quick save: saved (F5) (area 012 entrance 2, at 1.5 2.0 -3.0, life 40/50, weapon 4)\n");
    // The key is still down, so there is no new press and nothing is saved again.
    EXPECT_EQ(frame({media::key::F5}), "");
    EXPECT_EQ(vektest::readFile(folder / "quicksave.ini"), "area=18\nentrance=2\nx=1.5\ny=2\nz=-3\nlife=2621490\nweapon=4\n");
    frame();
    EXPECT_NE(frame({media::key::F5}).find("saved (F5)"), std::string::npos);  // pressed again

    playerAt(100, 0, 0, 1, 0);
    EXPECT_NE(frame({media::key::F4}).find("loading in the same area (F4)"), std::string::npos);
    EXPECT_EQ(playerX(), 1.5f);
    std::string log;
    // Placing lasts 10 frames: the F4 frame above is the first, and these nine finish it.
    for (int i = 0; i < 9; ++i) log += frame();
    EXPECT_NE(log.find("[vek] quick save: loaded (area 012"), std::string::npos) << log;
    EXPECT_EQ(QuickSave::loadState(), QuickSave::LoadState::Idle);
    uint32_t life;
    std::memcpy(&life, guest.rdram() + 0x200000 + kActorLifeB, 4);
    EXPECT_EQ(life, 0x00280032u);
}

TEST_F(QuickSaveTest, AHotkeyTappedWithinOnePollActsOnce) {
    folder.write("quicksave.on", "");
    setup();
    playerAt(1.5f, 2.0f, -3.0f, 0x00280032, 4);
    EXPECT_NE(frameAfterTap(media::key::F5).find("saved (F5)"), std::string::npos);
    EXPECT_EQ(frame(), "");
    EXPECT_NE(frameAfterTap(media::key::F4).find("loading in the same area (F4)"), std::string::npos);
    EXPECT_EQ(frame().find("loading in the same area (F4)"), std::string::npos);

    // Lets the load finish first, since F5 is refused while one is running. The limit of 20 frames
    // keeps a stuck load from hanging the test.
    for (int i = 0; i < 20 && QuickSave::loadState() != QuickSave::LoadState::Idle; ++i) frame();
    ASSERT_EQ(QuickSave::loadState(), QuickSave::LoadState::Idle);

    // A tap while the remote control holds the keys does not act once it lets go.
    static bool remoteOn = true;
    // The first function says whether the remote control is active, the second whether it holds a
    // given key. The flag is static so that a lambda without captures can read it.
    input_hooks::installRemoteControl({[] { return remoteOn; }, [](int) { return false; }});
    EXPECT_EQ(frameAfterTap(media::key::F5), "");
    remoteOn = false;
    EXPECT_EQ(frame(), "");
    EXPECT_NE(frameAfterTap(media::key::F5).find("saved (F5)"), std::string::npos);
}

TEST_F(QuickSaveTest, F4AcrossAreasAsksTheGameWaitsForThePlayerAndPlacesIt) {
    folder.write("quicksave.on", "");
    folder.write("quicksave.ini", "area=137\nentrance=5\nx=9\ny=8\nz=7\nlife=3221225472\nweapon=1\n");
    EXPECT_NE(setup().find(", a save is there)"), std::string::npos);
    EXPECT_NE(frame({media::key::F4}).find("loading, area jump (F4)"), std::string::npos);
    // The wanted area 0x89 is in the high half, while the low half still shows 0x12 because the
    // fake has not made the change yet.
    EXPECT_EQ(guest.read32(kAreaHalfword), 0x00890012u);
    EXPECT_EQ(guest.rdram()[kEntranceByte], 5);
    int frames = 1;
    std::string log;
    while (QuickSave::loadState() != QuickSave::LoadState::Idle && frames < 500) {
        log += frame();
        ++frames;
    }
    // Life 3221225472 is 0xC0000000. Its high half prints as 49152, so the halves are shown
    // unsigned.
    EXPECT_NE(log.find("[vek] quick save: loaded (area 089 entrance 5, at 9.0 8.0 7.0, life 49152/0, weapon 1)"),
              std::string::npos)
        << log;
    // 5 frames to change, 20 without the player, 60 with it, then 10 placing.
    EXPECT_GT(frames, 5 + 20 + 60 + 10 - 2);
    EXPECT_LT(frames, 5 + 20 + 60 + 10 + 4);
    EXPECT_EQ(playerX(), 9.0f);
}

TEST_F(QuickSaveTest, AJumpTheGameNeverPerformsStopsAfterAMinute) {
    folder.write("quicksave.on", "");
    folder.write("quicksave.ini", "area=137\nentrance=5\nx=9\ny=8\nz=7\nlife=1\nweapon=1\n");
    setup();
    guest.registerFunction(kBufferSwap, [](uint8_t*, R5900Context*, PS2Runtime*) {});
    // Registering the idle swap replaced quick save's hook, so it is reset and set up again to
    // wrap the new function.
    QuickSave::resetForTest();
    setup();
    frame({media::key::F4});
    int requests = 0;
    std::string log;
    // A minute at 60 frames a second is 3600 frames; 3700 leaves a little room for the load to
    // give up by itself.
    for (int i = 0; i < 3700 && QuickSave::loadState() != QuickSave::LoadState::Idle; ++i) {
        requests += guest.rdram()[kAreaRequestByte] & 1;
        // Clearing the bit without changing the area acts out a lost request, and makes each
        // repeated request count once in the line above.
        guest.rdram()[kAreaRequestByte] = 0;
        log += frame();
    }
    EXPECT_EQ(requests, 40);
    EXPECT_NE(log.find("[vek] quick save: the area jump did not happen, stopped"), std::string::npos);
}

TEST_F(QuickSaveTest, ADamagedFileIsRefusedAndLeftAsItWas) {
    folder.write("quicksave.on", "");
    folder.write("quicksave.ini", "area=137\nx=oops\n");
    const std::string log = setup();
    // Only area counts, as x=oops does not parse. A partial place is not used, so F4 below answers
    // as if nothing had been saved.
    EXPECT_NE(log.find("is damaged (1 of 7 values read), left as it is"), std::string::npos) << log;
    EXPECT_FALSE(QuickSave::saveExists());
    EXPECT_EQ(frame({media::key::F4}), "[vek] quick save: nothing saved yet, press F5 first\n");
    EXPECT_EQ(vektest::readFile(folder / "quicksave.ini"), "area=137\nx=oops\n");
}

// A FIFO named quicksave.ini is not opened for reading: it would hold the
// start until something wrote to it. It is named with its reason instead.
TEST_F(QuickSaveTest, AFifoInTheSavesPlaceIsNamedAndDoesNotHoldTheStart) {
    folder.write("quicksave.on", "");
    const auto fifo = folder / "quicksave.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string log;
    // Opening a FIFO for reading blocks until a writer comes, so setup() runs under a 20-second
    // limit and a wrong open fails the test instead of hanging it.
    EXPECT_TRUE(vektest::endsWithoutAWriter(fifo, [&] { log = setup(); }, std::chrono::seconds(20)));
    EXPECT_NE(log.find("quicksave.ini cannot be read (it is not a regular file), left as it is"), std::string::npos)
        << log;
    EXPECT_FALSE(QuickSave::saveExists());
}

// A save file made read-only is left as it is, and F5 says why.
TEST_F(QuickSaveTest, AReadOnlyFileIsLeftAsItWasAndSaidSo) {
    folder.write("quicksave.on", "");
    const std::string kept = "area=18\nentrance=0\nx=1\ny=2\nz=3\nlife=5\nweapon=1\n";
    const std::filesystem::path file = folder.write("quicksave.ini", kept);
    std::filesystem::permissions(file, std::filesystem::perms(0444));
    setup();
    playerAt(7, 8, 9, 0x00400040, 2);
    EXPECT_EQ(frame({media::key::F5}), "[vek] quick save: " + file.string() +
                                           " could not be written (it is read-only), the place is kept only until "
                                           "the game ends\n");
    EXPECT_EQ(vektest::readFile(file), kept);
    // Replacing a file by rename needs only a writable folder, whatever the file's own mode, so
    // both the text and the mode are checked.
    EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms(0444));
}

TEST_F(QuickSaveTest, NoPlayerRefusesTheSaveAndTheRemoteControlHoldsTheKeys) {
    folder.write("quicksave.on", "");
    setup();
    // The low 25 bits of this address are 0x1FFFF00, just 256 bytes below the end of 32 MB.
    guest.write32(0x300004, 0x1FFFFF00);  // a player that would run past guest memory is no player
    EXPECT_EQ(frame({media::key::F5}), "[vek] quick save: not now (no player on screen, or a load is running)\n");
    guest.write32(0x300004, 0x200000);
    static bool f5Held = false;
    input_hooks::installRemoteControl({[] { return true; }, [](int code) { return code == media::key::F5 && f5Held; }});
    EXPECT_EQ(frame(), "");
    frame({media::key::F5});  // the keyboard does not count while the remote control is active
    EXPECT_FALSE(std::filesystem::exists(folder / "quicksave.ini"));
    f5Held = true;
    // The keyboard is empty in this frame, so the save comes from the remote control's key alone.
    EXPECT_NE(frame().find("saved (F5)"), std::string::npos);
}

}  // namespace

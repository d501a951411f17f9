// The game hooks against a recording function table: which overrides keep
// and call the game's entry, the remembered video mode and volume steps of
// the settings file, film skipping and START's state machine.

#include "port/game_hooks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "movies/mpeg_handlers.h"
#include "port/disc_file_search.h"
#include "port/display_options.h"
#include "port/game_layout.h"
#include "port/settings_file.h"
#include "tests/support/fifo_wait.h"
#include "tests/support/runtime/guest_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_files.h"

namespace {

using namespace GameLayout;

// Shared by the gameFunction instances and laterWrapper, in call order. The wrapper records itself
// as 1, so one vector shows both who ran and who ran first.
std::vector<uint32_t> reached;  // the game functions reached, by entry

// Each entry address makes its own instance and so its own function pointer. Tests compare those
// pointers with the table to tell an untouched entry from an overridden one.
template <uint32_t Pc>
void gameFunction(uint8_t*, R5900Context*, PS2Runtime*) {
    reached.push_back(Pc);
}

// A later installer's wrapper of the video-mode function at start.
GuestFunction wrappedByLater = nullptr;
// It records itself before it calls on, so the order in reached proves that the later installer
// runs outermost. wrappedByLater has to be filled before this function is called.
void laterWrapper(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    reached.push_back(1);
    wrappedByLater(rdram, ctx, runtime);
}

// The game's volume screen: it sets the steps that a test chose.
uint8_t chosenBgm = 10;
uint8_t chosenSe = 10;
// Unlike gameFunction it leaves no mark in reached; its effect is seen in the two step bytes,
// which it overwrites on each call whatever the hook put there before.
void gameVolumeScreen(uint8_t* rdram, R5900Context*, PS2Runtime*) {
    rdram[kBgmStepByte] = chosenBgm;
    rdram[kSeStepByte] = chosenSe;
}

class GameHooksTest : public vektest::GuestTest {
protected:
    void SetUp() override {
        // The hooks keep state for the whole process, such as the remembered mode and what was
        // already applied or announced. Without this reset one test would decide what the next one
        // sees.
        GameHooks::resetForTest();
        reached.clear();
        chosenBgm = chosenSe = 10;
        settings = temp / "settings.ini";
        // The path lies in this test's own folder, and no file exists there until a test writes
        // one, so "no settings file" is the starting case.
        setenv("VEK_IMPOSTAZIONI", settings.c_str(), 1);
        // Tests set these switches and do not unset them, and the shell may have them set too.
        // Clearing them here gives each test the defaults.
        for (const char* name : {"VEK_SENZAFILMATI", "VEK_NO_VOLUMI", "VEK_FILM_START"}) unsetenv(name);
        guest.registerFunction(kDiscSearchCall, &gameFunction<kDiscSearchCall>);
        guest.registerFunction(kDiscSearch, &gameFunction<kDiscSearch>);
        guest.registerFunction(kStreamFilmPlayer, &gameFunction<kStreamFilmPlayer>);
        guest.registerFunction(kNumberedFilmPlayer, &gameFunction<kNumberedFilmPlayer>);
        guest.registerFunction(kVideoModeAtStart, &gameFunction<kVideoModeAtStart>);
        guest.registerFunction(kVideoModeChosenA, &gameFunction<kVideoModeChosenA>);
        guest.registerFunction(kVideoModeChosenB, &gameFunction<kVideoModeChosenB>);
        guest.registerFunction(kVolumeSettings, &gameVolumeScreen);
        guest.registerFunction(kApplyBgmVolume, &gameFunction<kApplyBgmVolume>);
        guest.registerFunction(kApplySeMasterVolume, &gameFunction<kApplySeMasterVolume>);
        guest.registerFunction(kFilmStartCheck, &gameFunction<kFilmStartCheck>);
    }
    void TearDown() override {
        unsetenv("VEK_IMPOSTAZIONI");
        GameHooks::resetForTest();
        GameHooks::resetDiscFileIndexForTest();
    }
    // Calls the table's entry of pc, entered at its first instruction.
    void call(uint32_t pc) {
        // Both values show up in results: pc is the entry being called, and the return address
        // 0x100100 is what the volume logs print as "from 100100" and where pc must stand after a
        // skipped film.
        guest.ctx().pc = pc;
        guest.ctx().gpr[kRegRa].u32[0] = 0x100100;
        // The table is asked on each call, so a wrapper put in after install() is run as well.
        guest.runtime().lookupGuestFunction(pc)(guest.rdram(), &guest.ctx(), &guest.runtime());
    }
    // The start-up lines are swallowed here, so that a later capture() holds only what its own
    // call printed. A test that needs those lines calls GameHooks::install itself.
    void install() {
        ::testing::internal::CaptureStdout();
        GameHooks::install(&guest.runtime());
        ::testing::internal::GetCapturedStdout();
    }
    // An empty result means that the hook was silent. googletest allows one stdout capture at a
    // time, so this must not be used while another capture is open.
    std::string capture(uint32_t pc) {
        ::testing::internal::CaptureStdout();
        call(pc);
        return ::testing::internal::GetCapturedStdout();
    }
    vektest::TempDir temp;
    std::filesystem::path settings;
};

TEST_F(GameHooksTest, OverridesChainToTheEntriesTheyFoundAndLaterInstallersWrapThem) {
    // The film players are replaced only under this switch; without it the stream player stays the
    // game's own, as the next test checks.
    setenv("VEK_SENZAFILMATI", "", 1);
    install();
    // The entry is read before it is replaced. The other way round, the wrapper would find itself
    // and call itself without end.
    wrappedByLater = guest.runtime().lookupGuestFunction(kVideoModeAtStart);
    guest.runtime().replaceGuestFunction(kVideoModeAtStart, &laterWrapper);

    for (uint32_t pc : {kVideoModeAtStart, kVideoModeChosenA, kVideoModeChosenB, kApplyBgmVolume,
                        kApplySeMasterVolume, kFilmStartCheck}) {
        capture(pc);
    }
    // The leading 1 followed by kVideoModeAtStart is the chain wrapper, hook, game. The other
    // entries appear once each, so no hook drops the game's call or makes it twice.
    EXPECT_EQ(reached, (std::vector<uint32_t>{1, kVideoModeAtStart, kVideoModeChosenA, kVideoModeChosenB,
                                              kApplyBgmVolume, kApplySeMasterVolume, kFilmStartCheck}));
    // The disc search and the film players are replaced, never called.
    reached.clear();
    for (uint32_t pc : {kDiscSearchCall, kDiscSearch, kStreamFilmPlayer, kNumberedFilmPlayer}) capture(pc);
    EXPECT_TRUE(reached.empty());
    EXPECT_EQ(guest.runtime().lookupGuestFunction(kDiscSearch), &GameHooks::searchDiscFile);
}

// Equal pointers are the strongest form of "off": the entry is not even wrapped. The stream player
// is checked with no switch set, since film skipping has to be asked for.
TEST_F(GameHooksTest, SwitchesLeaveTheGamesOwnFunctions) {
    setenv("VEK_NO_VOLUMI", "", 1);
    setenv("VEK_FILM_START", "0", 1);
    install();
    EXPECT_EQ(guest.runtime().lookupGuestFunction(kVolumeSettings), &gameVolumeScreen);
    EXPECT_EQ(guest.runtime().lookupGuestFunction(kFilmStartCheck), &gameFunction<kFilmStartCheck>);
    EXPECT_EQ(guest.runtime().lookupGuestFunction(kStreamFilmPlayer), &gameFunction<kStreamFilmPlayer>);
}

TEST_F(GameHooksTest, TheLastVideoLineWinsAndIsAppliedOnce) {
    // As a mode, 50 is held as 0 and 60 as 1, so the expected 1 can come only from the second
    // line.
    temp.write("settings.ini", "video=50\nvideo=60\n");
    install();
    EXPECT_EQ(GameHooks::rememberedVideoMode, 1);
    // 2 is neither of the values the file can give, so any write by the hook is visible.
    guest.rdram()[kVideoModeByte] = 2;
    EXPECT_NE(capture(kVideoModeAtStart).find("[vek] impostazioni: si parte a 60 Hz"), std::string::npos);
    EXPECT_EQ(guest.rdram()[kVideoModeByte], 1);
    // With the byte set back to 2, a second start call must print nothing and leave it, or a mode
    // changed during play would be overwritten from the file.
    guest.rdram()[kVideoModeByte] = 2;
    EXPECT_EQ(capture(kVideoModeAtStart), "");
    EXPECT_EQ(guest.rdram()[kVideoModeByte], 2);
}

TEST_F(GameHooksTest, ChoosingTheRememberedModeRewritesNothing) {
    temp.write("settings.ini", "video=50\n");
    install();
    // 50 Hz is held as 0, the same value that is held when no file could be read.
    EXPECT_EQ(GameHooks::rememberedVideoMode, 0);
    guest.rdram()[kVideoModeByte] = 2;
    capture(kVideoModeAtStart);
    // A remembered 50 Hz writes nothing at start: the byte keeps its 2 where 60 Hz would have made
    // it 1.
    EXPECT_EQ(guest.rdram()[kVideoModeByte], 2);
    // The byte still holds 2 when the choice is made, and with 50 remembered this counts as no
    // change: no line is printed and the file stays byte for byte the same.
    EXPECT_EQ(capture(kVideoModeChosenA), "");
    EXPECT_EQ(vektest::readFile(settings), "video=50\n");
}

TEST_F(GameHooksTest, AChosenModeGoesOnTopAndOtherLinesKeepTheirEnds) {
    // The three lines end in three ways: CR LF, LF and nothing at all.
    temp.write("settings.ini", "blackbox=1\r\nvideo=50\nsentinel=0");
    install();
    guest.rdram()[kVideoModeByte] = 1;
    EXPECT_NE(capture(kVideoModeChosenB).find("[vek] impostazioni: scelta ricordata, 60 Hz"), std::string::npos);
    // The old video line is gone and the new one leads. The first line keeps its CR LF, and the
    // unended last line gains a newline, so text added later cannot run into it.
    EXPECT_EQ(vektest::readFile(settings), "video=60\nblackbox=1\r\nsentinel=0\n");
    guest.rdram()[kVideoModeByte] = 2;
    EXPECT_EQ(capture(kVideoModeChosenA), "");  // once per process
    // No file of this name may stay beside the settings once the rewrite is done.
    EXPECT_FALSE(std::filesystem::exists(temp / "settings.ini.new"));
}

TEST_F(GameHooksTest, VolumeStepsOutsideZeroToTenAreIgnoredAndAChangeWritesBoth) {
    // 11 and -1 lie just outside each end of 0 to 10, so the file gives no usable step for either
    // volume.
    temp.write("settings.ini", "bgm=11\nbgm=-1\nvideo=60\n");
    install();
    // With nothing usable in the file, these bytes stand, and they are the 7 and 10 that the first
    // line reports.
    guest.rdram()[kBgmStepByte] = 7;
    guest.rdram()[kSeStepByte] = 10;
    chosenBgm = 7;
    chosenSe = 10;
    const std::string first = capture(kVolumeSettings);
    EXPECT_NE(first.find("[vek] impostazioni: volumi dal file, BGM 7 SE 10"), std::string::npos) << first;
    EXPECT_NE(first.find("volumi ricordati, BGM 7 SE 10"), std::string::npos) << first;
    EXPECT_EQ(guest.rdram()[kBgmStepByte], 7);
    // Both unusable bgm lines are dropped and the pair is added after the lines that are kept. SE
    // is written too, although it is only the default 10.
    EXPECT_EQ(vektest::readFile(settings), "video=60\nbgm=7\nse=10\n");
    chosenBgm = 3;
    EXPECT_NE(capture(kVolumeSettings).find("volumi ricordati, BGM 3 SE 10"), std::string::npos);
    // Going from 7 to 3 replaces the earlier pair instead of adding a second one, so the file does
    // not grow with each change.
    EXPECT_EQ(vektest::readFile(settings), "video=60\nbgm=3\nse=10\n");
    EXPECT_EQ(capture(kVolumeSettings), "");  // no change, no rewrite
}

TEST_F(GameHooksTest, VolumesFromTheFileAreGivenToTheGame) {
    temp.write("settings.ini", "se=4\nbgm=2\n");
    install();
    chosenBgm = 2;
    chosenSe = 4;
    // The recording function writes no steps, unlike gameVolumeScreen. The 2 and 4 found in memory
    // afterwards must therefore come from the hook.
    guest.registerFunction(kVolumeSettings, &gameFunction<kVolumeSettings>);
    // The hooks are reset and installed again so that the override wraps the function registered
    // just above and takes the file's steps anew.
    GameHooks::resetForTest();
    install();
    EXPECT_NE(capture(kVolumeSettings).find("volumi dal file, BGM 2 SE 4"), std::string::npos);
    EXPECT_EQ(guest.rdram()[kBgmStepByte], 2);
    EXPECT_EQ(guest.rdram()[kSeStepByte], 4);
    // The steps after the call equal those in the file, so nothing is rewritten, and se stays
    // before bgm.
    EXPECT_EQ(vektest::readFile(settings), "se=4\nbgm=2\n");
}

// Ten is the default for both steps, so 10 and 10 say the same as having no lines at all. Opening
// the volume screen must not create a file for that.
TEST_F(GameHooksTest, TenForBothAndNoLinesWritesNoFile) {
    install();
    EXPECT_EQ(capture(kVolumeSettings).find("ricordati"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(settings));
}

TEST_F(GameHooksTest, AReadOnlySettingsFileIsLeftAsItWasWithOneLine) {
    temp.write("settings.ini", "keep=1\n");
    // The steps chosen below, 5 and 6, differ from the default, so the hook has a reason to write
    // and meets the missing write permission.
    std::filesystem::permissions(settings, std::filesystem::perms::owner_read);
    install();
    chosenBgm = 5;
    chosenSe = 6;
    const std::string log = capture(kVolumeSettings);
    EXPECT_NE(log.find(" non scritto (it is read-only), i volumi BGM 5 SE 6 non restano"), std::string::npos) << log;
    EXPECT_EQ(log.find("ricordati"), std::string::npos) << log;
    // The same steps fail again on the second call, but the player is told only once.
    EXPECT_EQ(capture(kVolumeSettings), "");
    EXPECT_EQ(vektest::readFile(settings), "keep=1\n");
    std::filesystem::permissions(settings, std::filesystem::perms::owner_all);
}

TEST_F(GameHooksTest, VolumeLogsPrintOnlyChanges) {
    install();
    guest.ctx().gpr[kRegA1].u32[0] = 45;
    const std::string first = capture(kApplyBgmVolume);
    EXPECT_NE(first.find("[vek] volume applied: BGM 45 (0..90) from 100100"), std::string::npos) << first;
    EXPECT_EQ(capture(kApplyBgmVolume), "");
    // The two logs have their own scales, 0 to 90 for BGM and 0 to 255 for SE master, so 200 is in
    // range here.
    guest.ctx().gpr[kRegA1].u32[0] = 200;
    EXPECT_NE(capture(kApplySeMasterVolume).find("SE master 200 (0..255) from 100100"), std::string::npos);
}

TEST_F(GameHooksTest, FilmSkipsMarkTheFilmDone) {
    setenv("VEK_SENZAFILMATI", "1", 1);
    install();
    // Guest memory is little-endian: of this word the low half lies at +8 and the high half at
    // +10.
    guest.write32(0x300000 + 8, 0x00010000);  // 16-bit flags at +10 hold 1
    guest.ctx().gpr[kRegA0].u32[0] = 0x300000;
    const std::string stream = capture(kStreamFilmPlayer);
    EXPECT_NE(stream.find("[vek] filmato saltato (stream 0x300000)"), std::string::npos);
    // The skip adds 0x10 to the flags and keeps the 1 already there: 0x0001 becomes 0x0011, and
    // the half at +8 stays 0.
    EXPECT_EQ(guest.read32(0x300008), 0x00110000u);
    EXPECT_EQ(guest.ctx().u32(kRegV0), 1u);
    // The game's player never ran, so the hook itself has to answer 1 and move pc to the return
    // address; otherwise the guest would not get back to its caller.
    EXPECT_EQ(guest.ctx().pc, 0x100100u);
    EXPECT_NE(GameHooks::lastFilmSkipMs.load(), 0);

    // The numbered player takes the film number from this byte. The seen bitmap is made of 32-bit
    // words, so film 37 is bit 5 of the second word, at +4 (37 = 32 + 5).
    guest.rdram()[kCurrentFilmByte] = 37;
    guest.ctx().gpr[kRegA0].u32[0] = 0x300100;
    EXPECT_NE(capture(kNumberedFilmPlayer).find("[vek] filmato 37 saltato"), std::string::npos);
    EXPECT_EQ(guest.read32(0x300100), 3u);
    EXPECT_EQ(guest.read32(kFilmsSeenBitmap + 4), 1u << 5);
}

// START's state machine: one call a frame of one showing; each step says
// whether START is held and what the film's seen bit must be after the call.
TEST_F(GameHooksTest, StartSkipsAFilmOnTheThirdCallWithoutStart) {
    install();
    const uint32_t film = 3;
    guest.rdram()[kFilmShowingByte] = 1;
    guest.rdram()[kCurrentFilmByte] = film;
    guest.ctx().gpr[kRegA0].u32[0] = 0x300000;
    // One call's input and expected result: start is the pad state before it, seen is the film's
    // bit after it, and line tells whether the skip is announced in that call.
    struct Step {
        bool start;
        bool seen;
        bool line;
    };
    // Steps run in order against state that the hook keeps between calls, so one list is one
    // showing. In the first list START is down at 0 and 1, calls 2 and 3 are the first two without
    // it, and call 4 is the third, which sets the bit and prints. Pressing START again at 6 does
    // not clear the bit.
    auto run = [&](const std::vector<Step>& steps) {
        for (size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE(i);
            guest.rdram()[kPadButtonsByte] = steps[i].start ? kPadStartBit : 0;
            // The count at +144 of this object goes up by one with each call, as it would within a
            // single showing.
            guest.write32(0x300000 + 144, static_cast<uint32_t>(i));
            const std::string log = capture(kFilmStartCheck);
            EXPECT_EQ((guest.read32(kFilmsSeenBitmap) >> film) & 1, steps[i].seen ? 1u : 0u);
            EXPECT_EQ(log.find("[vek] film 3: START skips it") != std::string::npos, steps[i].line) << log;
        }
    };
    // START held from the start: the bit stays clear; on the third call after it clears it is set, once announced.
    run({{true, false, false}, {true, false, false}, {false, false, false}, {false, false, false},
         {false, true, true}, {false, true, false}, {true, true, false}});
    // Seven steps, seven calls of the game's own check: the hook changes the bit around that call
    // but never leaves it out.
    EXPECT_EQ(reached.size(), 7u);

    // A new showing of a film the game already marked seen: the bit is kept
    // clear until the third call and then given back without a line.
    guest.ctx().gpr[kRegA0].u32[0] = 0x300400;
    // The bit is already set before the showing begins. It must read 0 for two calls and come back
    // on the third; no line is printed, since the player gains no skip that the game did not
    // already allow.
    guest.write32(kFilmsSeenBitmap, 1u << film);
    run({{false, false, false}, {false, false, false}, {false, true, false}, {false, true, false}});

    // Not showing: only the game's function runs.
    guest.rdram()[kFilmShowingByte] = 0;
    // Bit and call list are cleared so that the next call alone accounts for what is checked: one
    // call of the game's function and an untouched bitmap.
    guest.write32(kFilmsSeenBitmap, 0);
    reached.clear();
    capture(kFilmStartCheck);
    EXPECT_EQ(reached.size(), 1u);
    EXPECT_EQ(guest.read32(kFilmsSeenBitmap), 0u);
}

// START held through a whole showing of a film the game had seen: the seen
// bit held cleared comes back when the showing ends, or when the next
// showing starts without the end being seen.
class StartHeldThroughAShowing : public GameHooksTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StartHeldThroughAShowing, GivesTheSeenBitBackWhenItEnds) {
    const bool endSeen = GetParam();
    install();
    guest.write32(kFilmsSeenBitmap, 1u << 5);
    guest.ctx().gpr[kRegA0].u32[0] = 0x300000;
    guest.rdram()[kFilmShowingByte] = 1;
    guest.rdram()[kCurrentFilmByte] = 5;
    guest.rdram()[kPadButtonsByte] = kPadStartBit;
    // Four calls are more than the three that would release the bit, so this also proves that
    // calls with START held do not count towards them.
    for (uint32_t i = 0; i < 4; ++i) {
        guest.write32(0x300000 + 144, i);
        capture(kFilmStartCheck);
        EXPECT_EQ(guest.read32(kFilmsSeenBitmap) & (1u << 5), 0u) << i;
    }
    if (endSeen) {
        // This one call with the showing byte at 0 is the end of the showing, and the bit must be
        // back right after it.
        guest.rdram()[kFilmShowingByte] = 0;
        capture(kFilmStartCheck);
        EXPECT_EQ(guest.read32(kFilmsSeenBitmap), 1u << 5);
        guest.rdram()[kFilmShowingByte] = 1;
    }
    // Film 6 uses the same object in a0; the other film number and the count back at 0 mark the
    // new showing. Without the end call above, this is the hook's only chance to give film 5 its
    // bit back.
    guest.rdram()[kCurrentFilmByte] = 6;
    guest.rdram()[kPadButtonsByte] = 0;
    guest.write32(0x300000 + 144, 0);
    capture(kFilmStartCheck);
    EXPECT_EQ(guest.read32(kFilmsSeenBitmap) & (1u << 5), 1u << 5);
    EXPECT_EQ(guest.read32(kFilmsSeenBitmap) & (1u << 6), 0u);  // film 6 is new: clear until its third call
}

INSTANTIATE_TEST_SUITE_P(Ends, StartHeldThroughAShowing, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ThenTheFilmEnds" : "ThenTheNextFilmStarts"; });

// A settings file that is no regular file, or is larger than any settings
// file, is neither waited on nor read nor replaced; start-up says so.
struct RefusedSettings {
    // It picks the kind of file made in the test and also names the test case.
    const char* name;
    // The exact words expected in both lines, the one at start-up and the one after the volume
    // screen.
    const char* reason;
};

class RefusedSettingsFile : public GameHooksTest, public ::testing::WithParamInterface<RefusedSettings> {};

TEST_P(RefusedSettingsFile, IsNotReadAndLeftAsItIs) {
    const std::string what = GetParam().name;
    std::filesystem::path file = temp / "settings.ini";
    std::string large;
    // Opening a fifo for reading normally waits until someone opens it for writing, which would
    // hang the start-up.
    if (what == "fifo") {
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    } else if (what == "device") {
        // This device never reaches an end of file, so reading it whole would not finish.
        file = "/dev/zero";
    } else {
        // The file opens with two valid lines of 15 bytes together, followed by as many # as the
        // limit allows, so it is 15 bytes too large. Reading just its first part would give 60 Hz
        // and be noticed below.
        large = "video=60\nbgm=2\n" + std::string(SettingsFile::kMaxBytes, '#');
        temp.write("settings.ini", large);
    }
    setenv("VEK_IMPOSTAZIONI", file.c_str(), 1);
    std::string log;
    // Start-up and both volume calls run inside the guard, so a hook that waited on the fifo at
    // any of these points would fail the test.
    ASSERT_TRUE(vektest::endsWithoutAWriter(file, [&] {
        ::testing::internal::CaptureStdout();
        GameHooks::install(&guest.runtime());
        // A step other than the default gives the hook something to save, which brings out the
        // refusal to write.
        chosenBgm = 4;
        call(kVolumeSettings);
        call(kVolumeSettings);
        log = ::testing::internal::GetCapturedStdout();
    }));
    EXPECT_NE(log.find("[vek] impostazioni: " + file.string() + " not read (" + GetParam().reason + ")"),
              std::string::npos)
        << log;
    // 0 shows that the large file's video=60 was not taken.
    EXPECT_EQ(GameHooks::rememberedVideoMode, 0);
    const std::string notWritten =
        " non scritto (not read: " + std::string(GetParam().reason) + "), i volumi BGM 4 SE 10 non restano";
    EXPECT_NE(log.find(notWritten), std::string::npos) << log;
    if (what == "fifo") {
        // Putting a new regular file in its place would lose the fifo, so its kind is checked and
        // not only that the path exists.
        EXPECT_TRUE(std::filesystem::is_fifo(file));
    }
    if (what == "large") {
        EXPECT_EQ(vektest::readFile(file), large);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RefusedSettingsFile,
                         ::testing::Values(RefusedSettings{"fifo", "it is not a regular file"},
                                           RefusedSettings{"device", "it is not a regular file"},
                                           RefusedSettings{"large", "it is larger than 1048576 bytes"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Installed, the hooks count every film picture the game asks for as a film
// scene (the hardware renderer's widescreen decision reads the count).
TEST_F(GameHooksTest, EveryFilmPictureCallCountsAsAFilmScene) {
    install();
    // The count belongs to the whole process and other tests may have raised it, so only the
    // difference is checked.
    const uint32_t before = DisplayOptions::filmPictureCount.load();
    guest.ctx().gpr[kRegA0].u32[0] = 0;  // no film: the call answers without a picture
    ps2_stubs::sceMpegGetPicture(guest.rdram(), &guest.ctx(), &guest.runtime());
    EXPECT_EQ(DisplayOptions::filmPictureCount.load(), before + 1);
}

}  // namespace

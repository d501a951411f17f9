// The game-thread side of HD replacement films: where a file is looked for,
// the lines a film's start prints once, and the game film's clock handed to
// the player.

#include "movies/hd_film.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <system_error>

#include "tests/support/temp_dir.h"

namespace {

// A clock set by hand, so a picture's recorded time can be compared with an exact number. SetUp
// does not put it back to 1000, so a test that depends on a value has to set it itself.
int64_t fakeNowMs = 1000;
int64_t fakeClock() { return fakeNowMs; }

// Gives each test an empty program folder, the fake clock and no player, so onFilmPicture can be
// driven picture by picture on the test's own thread. The hooks are static and outlive a test,
// which is why TearDown puts the search folder, the clock and the player's start back.
class HdFilmTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A value left in the caller's environment could switch the films off. It is removed
        // before the reset, the same order in which the switched-off test sets it.
        unsetenv("VEK_FILMHD");
        HdFilm::resetForTesting();
        HdFilm::setSearchFolderForTesting(dir.path());
        HdFilm::setClockForTesting(&fakeClock);
        // A film that is found still gets its Session, which the tests read through
        // currentSession(); only the playing is left out.
        HdFilm::setPlayerStartForTesting(false);
    }
    void TearDown() override {
        HdFilm::resetForTesting();
        HdFilm::setSearchFolderForTesting({});
        HdFilm::setClockForTesting(nullptr);
        HdFilm::setPlayerStartForTesting(true);
    }
    // The path is relative to the search folder and ends in a slash, so a test appends either a
    // pack's name or "movies/" for the shared folder.
    std::string base(const std::string& serial = "SLUS-28514") {
        return "textures/" + serial + "/replacements/";
    }
    // The lines one call prints.
    template <typename F>
    std::string printed(F&& call) {
        // Google Test allows one capture of stdout at a time, so calls to printed() must not be
        // nested.
        testing::internal::CaptureStdout();
        call();
        return testing::internal::GetCapturedStdout();
    }

    vektest::TempDir dir;
};

TEST_F(HdFilmTest, PacksAreSearchedInCaseInsensitiveOrderBeforeTheSharedFolder) {
    dir.write(base() + "b/movies/movie-1.mp4", "b");
    dir.write(base() + "A/movies/movie-1.mp4", "A");
    // A folder whose name starts with an underscore is not searched as a pack, so movie-2 counts
    // as missing although the file is there.
    dir.write(base() + "_old/movies/movie-2.mp4", "old");
    // "Movies" is the shared folder's name in another case and therefore no pack: its inner movies
    // folder is not looked into, and movie-3 stays missing.
    dir.write(base() + "Movies/movies/movie-3.mp4", "Movies as a pack");
    dir.write(base() + "movies/movie-4.mp4", "shared");
    dir.write(base() + "b/movies/movie-4.mp4", "b has it too");
    // Writing a file below movie-5.mp4 makes movie-5.mp4 itself a folder, which must not be
    // returned as a film.
    dir.write(base() + "A/movies/movie-5.mp4/inside", "a folder, not a file");
    // The second serial's folders are searched after all of the first's. movie-6 exists only here
    // and is found, while movie-4 exists under both serials and comes from the first one's pack b.
    dir.write(base("SLES-58416") + "movies/movie-6.mp4", "PAL");
    dir.write(base("SLES-58416") + "movies/movie-4.mp4", "PAL, second");

    struct Case {
        const char* file;
        std::string expected;  // below the program folder; empty: none
    } cases[] = {
        {"movie-1.mp4", base() + "A/movies/movie-1.mp4"},
        {"movie-2.mp4", ""},
        {"movie-3.mp4", ""},
        {"movie-4.mp4", base() + "b/movies/movie-4.mp4"},
        {"movie-5.mp4", ""},
        {"movie-6.mp4", base("SLES-58416") + "movies/movie-6.mp4"},
        {"movie-7.mp4", ""},
    };
    for (const Case& c : cases) {
        // An empty path is the answer for "no replacement", so the two outcomes are checked
        // separately; joining an empty expectation to the folder would compare with the folder
        // itself.
        const std::filesystem::path found = HdFilm::findReplacement(c.file);
        if (c.expected.empty()) {
            EXPECT_TRUE(found.empty()) << c.file << " found " << found;
        } else {
            EXPECT_EQ(found, dir.path() / c.expected) << c.file;
        }
    }
    // The loop has just looked for movie-7 in vain, so this also shows that a miss is not
    // remembered by findReplacement.
    dir.write(base() + "movies/movie-7.mp4", "shared");
    EXPECT_EQ(HdFilm::findReplacement("movie-7.mp4"), dir.path() / (base() + "movies/movie-7.mp4"))
        << "the shared folder serves when no pack has the file";
}

TEST_F(HdFilmTest, AFolderNamedMoviesInAnyCaseIsTheSharedFolderAndAPacksOwn) {
    // The rule that keeps "Movies" from being a pack also finds films in it.
    dir.write(base() + "Movies/movie-12.mp4", "shared, capitalised");
    dir.write(base() + "pack/MOVIES/movie-13.mp4", "a pack's, capitalised");
    // The two spellings part at their third letter: 'V' (0x56) sorts before 'v' (0x76), so MoViEs
    // is tried before Movies whichever was written first.
    dir.write(base() + "MoViEs/movie-14.mp4", "second shared spelling");
    dir.write(base() + "Movies/movie-14.mp4", "first shared spelling");
    struct Case {
        const char* file;
        std::string expected;
    } cases[] = {
        {"movie-12.mp4", base() + "Movies/movie-12.mp4"},
        {"movie-13.mp4", base() + "pack/MOVIES/movie-13.mp4"},
        {"movie-14.mp4", base() + "MoViEs/movie-14.mp4"},  // spellings tried in byte order
    };
    for (const Case& c : cases) EXPECT_EQ(HdFilm::findReplacement(c.file), dir.path() / c.expected) << c.file;
}

TEST_F(HdFilmTest, AMissingFilmIsReportedOnceAndTheSectorNameServesAfterTheNumber) {
    // The arguments are the picture's index in the film, its time stamp and the film's number.
    // Index 0 is what makes a call a film's start.
    std::string first = printed([] { HdFilm::onFilmPicture(0, 0, 12); });
    EXPECT_EQ(first,
              "[vek] film HD: movie-12 not found, the original film plays (to replace it: "
              "textures/SLUS-28514/replacements/<pack>/movies/movie-12.mp4)\n");
    EXPECT_EQ(printed([] { HdFilm::onFilmPicture(0, 0, 12); }), "") << "the second start prints nothing";
    // Index 7 without a Session would otherwise look like a film met halfway; a film already known
    // to be missing has to stay silent.
    EXPECT_EQ(printed([] { HdFilm::onFilmPicture(7, 0, 12); }), "") << "a missing film is not 'joined'";

    dir.write(base() + "pack/movies/film-2000.mp4", "x");
    // The sector gives a second name, film-2000. The number's name, movie-12, is still tried first
    // and is still missing, so this file is the one that plays.
    HdFilm::noteStreamSector(2000);
    const std::string found = printed([] { HdFilm::onFilmPicture(0, 900, 12); });
    EXPECT_EQ(found, "[vek] film HD: film-2000 found: " +
                         (dir.path() / (base() + "pack/movies/film-2000.mp4")).string() + "\n");
    std::shared_ptr<HdFilm::Session> session = HdFilm::currentSession();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->name, "film-2000");
    // The first stamp is kept because later stamps are counted from it.
    EXPECT_EQ(session->firstTimeStamp, 900);
}

TEST_F(HdFilmTest, UnknownFilmsAndFilmsJoinedLateSayWhyTheOriginalPlays) {
    // 256 yields no film number here and no sector has been noted since the reset, so there is no
    // name to search for and the line says "(a film)".
    EXPECT_EQ(printed([] { HdFilm::onFilmPicture(0, 0, 256); }),
              "[vek] film HD: (a film) started, but the game gave neither its number nor a disc sector: the "
              "original plays\n");
    // No picture 0 was seen for film 3, so index 5 is a late join. It is reported once, and the
    // pictures after it print nothing.
    EXPECT_EQ(printed([] { HdFilm::onFilmPicture(5, 0, 3); }),
              "[vek] film HD: movie-3 joined at picture 5, not at its start: the original film plays\n");
    EXPECT_EQ(printed([] { HdFilm::onFilmPicture(6, 0, 3); }), "");
    // The file appears only now, while the film is running. Picture 9 must not start it, since a
    // replacement begins at its own start and would be out of step with the game.
    dir.write(base() + "p/movies/movie-3.mp4", "x");
    EXPECT_EQ(printed([] { HdFilm::onFilmPicture(9, 0, 3); }), "") << "a film whose start was missed is never replaced";
    EXPECT_FALSE(HdFilm::currentSession());
}

TEST_F(HdFilmTest, EveryPictureHandsTheGameClockToTheSession) {
    dir.write(base() + "p/movies/movie-1.mp4", "x");
    // The stamp 9000 becomes the zero of the film's clock, so gameTime is 0 after the first
    // picture.
    printed([] { HdFilm::onFilmPicture(0, 9000, 1); });
    std::shared_ptr<HdFilm::Session> session = HdFilm::currentSession();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->gameTime.load(), 0);
    EXPECT_EQ(session->picturesSeen.load(), 1u);
    fakeNowMs = 2500;
    // 9000 + 9009 less the first stamp gives 9009, which is three pictures of 3003 ticks.
    // picturesSeen follows the index, not the number of calls: index 3 makes 4 after only two
    // calls.
    HdFilm::onFilmPicture(3, 9000 + 9009, 1);
    EXPECT_EQ(session->gameTime.load(), 9009);
    EXPECT_EQ(session->picturesSeen.load(), 4u);
    EXPECT_EQ(session->lastPictureTime.load(), 2500);
    // A wait of zero succeeds only if the wake was already signalled, so a waiting player learns
    // of a new picture without polling.
    EXPECT_TRUE(session->wake.waitFor(std::chrono::milliseconds(0)));
    // Without a usable time stamp the picture's index counts at 29.97 Hz.
    HdFilm::onFilmPicture(10, -1, 1);
    // The stamps tick at 90 kHz, and 90000 / 29.97 is 3003 ticks a picture, so index 10 stands at
    // 30030.
    EXPECT_EQ(session->gameTime.load(), 10 * 3003);
    HdFilm::onFilmPicture(11, 100, 1);
    EXPECT_EQ(session->gameTime.load(), 11 * 3003) << "a stamp before the first one is not used";

    // Stopping both raises the flag in the Session and lets go of it as the current one. The
    // test's own shared_ptr keeps the object alive, as a player's would, so the flag can still be
    // read.
    HdFilm::requestStop();
    EXPECT_TRUE(session->stop.load());
    EXPECT_FALSE(HdFilm::currentSession());
}

// The first Session is held across the second start because currentSession() then returns only the
// new one; the flag in the old one is how its player would learn to end.
TEST_F(HdFilmTest, ANewFilmStopsTheOneBefore) {
    dir.write(base() + "p/movies/movie-1.mp4", "x");
    dir.write(base() + "p/movies/movie-2.mp4", "x");
    printed([] { HdFilm::onFilmPicture(0, 0, 1); });
    std::shared_ptr<HdFilm::Session> first = HdFilm::currentSession();
    printed([] { HdFilm::onFilmPicture(0, 0, 2); });
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->stop.load());
    EXPECT_EQ(HdFilm::currentSession()->name, "movie-2");
}

// Takes the place of the player's starter and fails with the error std::thread reports when the
// system has no thread to give.
void cannotStartAThread(std::shared_ptr<HdFilm::Session>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "pthread_create");
}

TEST_F(HdFilmTest, APlayerThreadThatCannotStartRefusesTheFilmAndTheGamesFilmPlaysOn) {
    dir.write(base() + "p/movies/movie-1.mp4", "x");
    HdFilm::setPlayerStartForTesting(true);
    HdFilm::setPlayerStarterForTesting(&cannotStartAThread);
    std::string out;
    EXPECT_NO_THROW(out = printed([] { HdFilm::onFilmPicture(0, 0, 1); }));
    // The reason in brackets is the error code's message alone; what() would have put
    // "pthread_create: " in front of it. The found line comes first because the file was accepted
    // before the thread failed.
    EXPECT_EQ(out, "[vek] film HD: movie-1 found: " + (dir.path() / (base() + "p/movies/movie-1.mp4")).string() +
                       "\n[vek] film HD: movie-1 refused (its player thread does not start: Resource temporarily "
                       "unavailable): the original film plays\n");
    EXPECT_FALSE(HdFilm::currentSession());
    EXPECT_NO_THROW(out = printed([] {
                        // Pictures 1 to 29 of the refused film arrive with no Session. They must
                        // neither try the start again nor be reported as joined late.
                        for (uint32_t picture = 1; picture < 30; ++picture) HdFilm::onFilmPicture(picture, 0, 1);
                    }));
    EXPECT_EQ(out, "") << "the rest of the film is neither a Session's nor joined late";
    EXPECT_FALSE(HdFilm::currentSession());
    // TearDown has no call of its own for the starter, so a test that sets one takes it back
    // itself.
    HdFilm::setPlayerStarterForTesting(nullptr);
    HdFilm::setPlayerStartForTesting(false);
}

int playersStarted = 0;
// Counts the starts without playing anything, so a refusal can be told from a film that was handed
// to a player.
void countPlayer(std::shared_ptr<HdFilm::Session>) { ++playersStarted; }

// Something of the film's name that cannot be played (a folder, a FIFO, a
// loop of links) is refused with its reason, as a file the player refuses,
// and no player starts; a link that leads nowhere and a name that is not
// there are not found; a file of that name later in the search plays.
TEST_F(HdFilmTest, WhatIsThereButIsNoFileIsRefusedWithItsReason) {
    const std::filesystem::path folder = dir.path() / (base() + "p/movies");
    std::filesystem::create_directories(folder / "movie-21.mp4");
    ASSERT_EQ(mkfifo((folder / "movie-22.mp4").c_str(), 0600), 0);
    // The link's target is its own name in the same folder, so following it never ends and the
    // system reports the loop as an error.
    std::filesystem::create_symlink("movie-23.mp4", folder / "movie-23.mp4");
    std::filesystem::create_symlink("nowhere.mp4", folder / "movie-24.mp4");
    // Pack p is searched before pack q, so the folder is met first and the search has to go on
    // past it to reach the file.
    std::filesystem::create_directories(folder / "movie-26.mp4");
    dir.write(base() + "q/movies/movie-26.mp4", "x");
    HdFilm::setPlayerStarterForTesting(&countPlayer);
    playersStarted = 0;

    struct Case {
        uint32_t film;
        std::string why;  // empty: not found
    } cases[] = {
        {21, "it is a folder"}, {22, "it is not a regular file"}, {23, "Too many levels of symbolic links"},
        {24, ""},  // a link that leads nowhere
        {25, ""},
    };
    for (const Case& c : cases) {
        const std::string name = "movie-" + std::to_string(c.film);
        const std::string said = "[vek] film HD: " + name + " ";
        const std::string expected =
            c.why.empty() ? said + "not found, the original film plays (to replace it: "
                                   "textures/SLUS-28514/replacements/<pack>/movies/" + name + ".mp4)\n"
                          : said + "found: " + (folder / (name + ".mp4")).string() + "\n" + said + "refused (" +
                                c.why + "): the original film plays\n";
        // The second round tells the two outcomes apart: a refusal prints its lines again, a
        // missing film prints nothing.
        for (int start = 0; start < 2; ++start) {
            const uint32_t film = c.film;
            const std::string out = printed([film] {
                HdFilm::onFilmPicture(0, 0, film);
                HdFilm::onFilmPicture(1, 0, film);
            });
            // A refusal is said at every start, as the player's are, "not
            // found" once; the rest of the film is not "joined" late.
            EXPECT_EQ(out, start == 0 || !c.why.empty() ? expected : "") << name << ", start " << start;
            EXPECT_FALSE(HdFilm::currentSession()) << name;
        }
    }
    EXPECT_EQ(playersStarted, 0);

    // The refusal is filled in even though a later file is returned, so a caller has to look at
    // the returned path first.
    HdFilm::Refusal refusal;
    EXPECT_EQ(HdFilm::findReplacement("movie-26.mp4", &refusal), dir.path() / (base() + "q/movies/movie-26.mp4"))
        << "a pack's file serves when an earlier pack has only a folder of its name";
    EXPECT_EQ(refusal.path, folder / "movie-26.mp4");
    EXPECT_EQ(refusal.why, "it is a folder");
    printed([] { HdFilm::onFilmPicture(0, 0, 26); });
    EXPECT_EQ(playersStarted, 1);
    ASSERT_TRUE(HdFilm::currentSession());
    EXPECT_EQ(HdFilm::currentSession()->path, (dir.path() / (base() + "q/movies/movie-26.mp4")).string());

    // With the film's number refused and its sector's name missing, the
    // refusal is what is said.
    HdFilm::noteStreamSector(3000);
    EXPECT_EQ(printed([] { HdFilm::onFilmPicture(0, 0, 21); }),
              "[vek] film HD: movie-21 found: " + (folder / "movie-21.mp4").string() +
                  "\n[vek] film HD: movie-21 refused (it is a folder): the original film plays\n");
    HdFilm::setPlayerStarterForTesting(nullptr);
    HdFilm::setPlayerStartForTesting(false);
}

TEST_F(HdFilmTest, SwitchedOffNothingIsSearchedOrSaid) {
    setenv("VEK_FILMHD", "0", 1);
    // The reset follows the change of the variable, so that the new value is in force for the
    // calls below.
    HdFilm::resetForTesting();
    dir.write(base() + "p/movies/movie-1.mp4", "x");
    EXPECT_EQ(printed([] {
                  // With the switch on, the first call would print a found line and the second a
                  // late join at picture 4, so silence here covers both paths.
                  HdFilm::onFilmPicture(0, 0, 1);
                  HdFilm::onFilmPicture(4, 0, 9);
              }),
              "");
    EXPECT_FALSE(HdFilm::currentSession());
    // TearDown leaves the environment alone, and tests of other fixtures in the same program would
    // inherit the value.
    unsetenv("VEK_FILMHD");
}

}  // namespace

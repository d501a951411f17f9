// The HD film player: placement over the game window, the timing loop
// against the game film's clock, and real files made by ffmpeg.

#include "movies/hd_film_player.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using HdFilm::GameWindowState;
using HdFilm::Placement;

// A window that exists, is visible and is not minimised, in that field order.
GameWindowState client(int width, int height) { return GameWindowState{true, true, false, width, height}; }

// The film is fitted into the largest centred 4:3 area, not into the whole window. At 1280x720
// that area is 960x720 starting at x = 160; a 16:9 film fills its width, is 540 high and so starts
// at y = 90. In the 640x1000 window the area is 640x480 and the film 640x360, at y = (1000 - 360)
// / 2 = 320.
TEST(HdFilmPlacement, FillsTheFourThreeAreaLetterboxedAndCentred) {
    struct Case {
        const char* what;
        GameWindowState window;
        double aspect;
        bool fits;
        Placement box;
    } cases[] = {
        {"16:9 over 1280x720", client(1280, 720), 1920.0 / 1080.0, true, {160, 90, 960, 540}},
        {"4:3 over 1280x720", client(1280, 720), 4.0 / 3.0, true, {160, 0, 960, 720}},
        {"narrower than 4:3 is held to 4:3's height", client(1280, 720), 1.0, true, {160, 0, 960, 720}},
        {"a tall window", client(640, 1000), 16.0 / 9.0, true, {0, 320, 640, 360}},
        {"minimised", GameWindowState{true, true, true, 1280, 720}, 1.5, false, {}},
        {"invisible", GameWindowState{true, false, false, 1280, 720}, 1.5, false, {}},
        {"gone", GameWindowState{}, 1.5, false, {}},
        {"15 pixels high", client(640, 15), 1.5, false, {}},
        {"16 pixels each way", client(16, 16), 4.0 / 3.0, true, {0, 2, 16, 12}},
    };
    for (const Case& c : cases) {
        Placement box;
        EXPECT_EQ(HdFilm::fitToGameWindow(c.window, c.aspect, box), c.fits) << c.what;
        // The box is compared only when the film fits; the rows that do not fit say nothing about
        // what it holds.
        if (c.fits) {
            EXPECT_EQ(box, c.box) << c.what << ": " << box.x << "," << box.y << " " << box.width << "x" << box.height;
        }
    }
}

// Frames at 30 per second, `count` of them; convert records which is shown.
class FakeSource final : public HdFilm::FrameSource {
public:
    explicit FakeSource(int count) : count_(count) {}
    // Decodes into one of two slots without showing anything. Frame n is stamped n / 30 seconds,
    // and false means the file has run out.
    bool receiveFrame(int slot, double& seconds) override {
        if (next_ >= count_) return false;
        frameInSlot_[slot] = next_;
        seconds = next_ / 30.0;
        ++next_;
        return true;
    }
    // Records the frame number and not the slot, so a frame that was decoded but skipped as late
    // does not appear in `shown`.
    bool convert(int slot, int width, int height, HdFilm::Picture& out) override {
        shown.push_back(frameInSlot_[slot]);
        out.width = width;
        out.height = height;
        out.stride = width * 4;
        out.pixels.assign(size_t(out.stride) * height, uint8_t(frameInSlot_[slot]));
        return true;
    }
    double frameDuration() const override { return 1.0 / 30.0; }
    double aspect() const override { return 16.0 / 9.0; }

    std::vector<int> shown;

private:
    int count_;
    int next_ = 1;  // frame 0 is the first, decoded when the file opened
    int frameInSlot_[2] = {0, 0};
};

// Stands in for the real window. Showing a picture makes it visible, while placing only moves it,
// and the separate counters let a test tell a move from a new picture.
class RecordingSurface final : public HdFilm::Surface {
public:
    GameWindowState gameWindow() override { return window; }
    void show(const HdFilm::Picture&, const Placement& where) override {
        visible = true;
        ++shows;
        last = where;
    }
    void place(const Placement& where) override { last = where; ++places; }
    void hide() override {
        visible = false;
        ++hides;
    }
    GameWindowState window = client(1280, 720);
    bool visible = false;
    int shows = 0;
    int places = 0;
    int hides = 0;
    Placement last;
};

// The playback is built from references to the other three members, so it must stay declared after
// them: members are constructed in declaration order. The session's name is set only after that,
// so it has to be read from the session when a message is printed.
struct LoopFixture {
    explicit LoopFixture(int frames) : source(frames), playback(session, source, surface, 0.0) {
        session.name = "movie-1";
    }
    // The game delivers a picture at `seconds` of its film at nowMs.
    void gamePicture(double seconds, int64_t nowMs) {
        // Film time is kept in 90 kHz ticks, so 0.5 s is stored as 45000, while the arrival time
        // is in milliseconds.
        session.gameTime.store(int64_t(seconds * 90000.0));
        session.lastPictureTime.store(nowMs);
    }
    HdFilm::Session session;
    FakeSource source;
    RecordingSurface surface;
    HdFilm::Playback playback;
};

TEST(HdFilmLoop, ShowsDueFramesAndSkipsLateOnes) {
    LoopFixture f(90);
    f.gamePicture(0.0, 1000);
    ASSERT_TRUE(f.playback.pass(1000));
    EXPECT_EQ(f.source.shown, std::vector<int>{0});
    EXPECT_TRUE(f.surface.visible);
    EXPECT_EQ(f.surface.last, (Placement{160, 90, 960, 540}));

    // The game jumps half a second ahead: frames 1..14 are late and skipped.
    f.gamePicture(0.5, 1500);
    ASSERT_TRUE(f.playback.pass(1500));
    // Frame 15 is stamped 15 / 30 = 0.5 s, exactly the game's time. Frame 16 is due at 0.533 s, so
    // the pass 10 ms later finds nothing to show.
    EXPECT_EQ(f.source.shown, (std::vector<int>{0, 15}));
    // Not yet due: nothing new.
    ASSERT_TRUE(f.playback.pass(1510));
    EXPECT_EQ(f.source.shown.size(), 2u);
}

TEST(HdFilmLoop, HidesWithoutGamePicturesAndGivesUpAfterThirtySeconds) {
    LoopFixture f(900);
    f.gamePicture(0.0, 1000);
    ASSERT_TRUE(f.playback.pass(1000));
    ASSERT_TRUE(f.playback.pass(1300));
    EXPECT_TRUE(f.surface.visible) << "300 ms without a picture is no pause yet";
    ASSERT_TRUE(f.playback.pass(1301));
    EXPECT_FALSE(f.surface.visible) << "301 ms is";
    // The game goes on: the next due frame shows again.
    f.gamePicture(0.1, 1400);
    ASSERT_TRUE(f.playback.pass(1400));
    EXPECT_TRUE(f.surface.visible);
    // The 30 seconds run from the last game picture, at 1400, and not from the moment the film was
    // hidden. Until then a pass returns true even while nothing is visible, so the film can come
    // back.
    EXPECT_TRUE(f.playback.pass(1400 + 30000));
    EXPECT_FALSE(f.playback.pass(1400 + 30001)) << "the player ends after 30 s without pictures";
}

TEST(HdFilmLoop, AShortFileStopsOnceTheGameIsASecondPastItsLastFrame) {
    LoopFixture f(30);  // one second of file
    int64_t now = 1000;
    testing::internal::CaptureStdout();
    // Frame 29 is the last and the file ends at 1.0 s, so the player stops at 2.0 s of game time.
    // The loop runs on to 2.2 s so that a message repeated on later passes would be caught. Passes
    // still return true after the end; only ended() tells.
    for (double t = 0.0; t < 2.2; t += 1.0 / 30.0, now += 33) {
        f.gamePicture(t, now);
        ASSERT_TRUE(f.playback.pass(now));
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(f.playback.ended());
    EXPECT_FALSE(f.surface.visible);
    EXPECT_EQ(f.source.shown.back(), 29);
    EXPECT_NE(out.find("[vek] film HD: movie-1 stopped at 2.0 s: the file has no more pictures, the original film goes on"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("stopped at", out.find("stopped at") + 1), std::string::npos) << "said once";
}

TEST(HdFilmLoop, PlacementFollowsTheGameWindowAtMostEveryTenthOfASecond) {
    LoopFixture f(900);
    f.gamePicture(0.0, 1000);
    ASSERT_TRUE(f.playback.pass(1000));
    f.surface.window = client(640, 480);
    // 50 ms after the first pass the new size is not yet acted on; at 1101 more than 100 ms have
    // gone by and the box moves. A 640x480 window is itself 4:3, so the film is 640x360 at y = 60.
    f.playback.pass(1050);
    EXPECT_EQ(f.surface.places, 0);
    f.playback.pass(1101);
    EXPECT_EQ(f.surface.places, 1);
    EXPECT_EQ(f.surface.last, (Placement{0, 60, 640, 360}));
    f.surface.window.minimised = true;
    f.playback.pass(1202);
    EXPECT_FALSE(f.surface.visible);
    // This pass comes 1 ms after the previous one, so noticing that the window is gone does not
    // wait for the next tenth of a second.
    f.surface.window.exists = false;
    EXPECT_FALSE(f.playback.pass(1203)) << "the game window is gone";
}

// --- real files -------------------------------------------------------------

bool haveFfmpegWith(const char* encoder) {
    // The spaces around the name make grep match the whole word, so "mpeg4" is not found inside
    // "msmpeg4". The shell returns grep's status, the last in the pipe.
    const std::string command = std::string("ffmpeg -hide_banner -encoders 2>/dev/null | grep -q ' ") + encoder + " '";
    return std::system(command.c_str()) == 0;
}

// Makes a test pattern at 29.97 frames a second. A failure is reported with EXPECT because ASSERT
// needs a function that returns void, so the path comes back even when ffmpeg failed.
std::filesystem::path makeFilm(const vektest::TempDir& dir, const std::string& name, const std::string& codec,
                               const std::string& size = "640x360", const std::string& seconds = "3") {
    const std::filesystem::path path = dir / name;
    const std::string command = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" + size +
                                ":rate=30000/1001 -t " + seconds + " -c:v " + codec + " -pix_fmt yuv420p '" +
                                path.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
}

// Opens a file that must be refused and returns the reason given. A file that opens after all
// fails the calling test here.
std::string refusal(const std::filesystem::path& path) {
    HdFilm::HdFilmDecoder decoder;
    std::string reason;
    double first = 0;
    EXPECT_FALSE(decoder.open(path.string(), reason, first));
    return reason;
}

// The search passes over what is no regular file; what takes a file's place
// after it is refused by the player's own open, at once (a FIFO without a
// writer does not hold it).
TEST(HdFilmDecoderFiles, AFolderOrAFifoInTheFilesPlaceIsRefusedAtOnce) {
    vektest::TempDir dir;
    std::filesystem::create_directories(dir / "folder.mp4");
    ASSERT_EQ(mkfifo((dir / "fifo.mp4").c_str(), 0600), 0);
    EXPECT_EQ(refusal(dir / "folder.mp4"), "it is a folder");
    EXPECT_EQ(refusal(dir / "fifo.mp4"), "it is not a regular file");
}

TEST(HdFilmDecoderFiles, RefusesWhatItCannotPlayWithItsReason) {
    if (!haveFfmpegWith("libx264") || !haveFfmpegWith("mpeg4")) GTEST_SKIP() << "ffmpeg with libx264 is not installed";
    vektest::TempDir dir;
    EXPECT_EQ(refusal(makeFilm(dir, "mpeg4.mp4", "mpeg4", "320x240", "1")), "its picture is mpeg4, only H.264 is supported");
    EXPECT_EQ(refusal(makeFilm(dir, "tiny.mp4", "libx264", "8x8", "1")), "its picture size is not usable");
    EXPECT_EQ(refusal(dir.write("text.mp4", "no film here")), "the file cannot be opened as a video");
    EXPECT_EQ(refusal(dir / "missing.mp4"), "the file cannot be opened as a video");

    // A file cut short: what is left of it is refused, whichever way it fails.
    const std::filesystem::path whole = makeFilm(dir, "whole.mp4", "libx264", "320x240", "1");
    std::ifstream in(whole, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // ffmpeg writes an MP4's index after the picture data unless told otherwise, so the first
    // third of the file lacks it. The test asks only for some reason, not for a particular one.
    std::ofstream(dir / "cut.mp4", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() / 3));
    EXPECT_FALSE(refusal(dir / "cut.mp4").empty());
}

// A plain variable that the player thread reads through fakeClock. It is set before the thread
// starts and must not change while it runs, or the two would race.
int64_t fakeNow = 0;
int64_t fakeClock() { return fakeNow; }

TEST(HdFilmDecoderFiles, AnH264FilmPlaysToItsEnd) {
    if (!haveFfmpegWith("libx264")) GTEST_SKIP() << "ffmpeg with libx264 is not installed";
    vektest::TempDir dir;
    const std::filesystem::path path = makeFilm(dir, "movie-1.mp4", "libx264");
    HdFilm::HdFilmDecoder decoder;
    std::string reason;
    // Starts at -1 so that the check for 0.0 below proves that open() wrote it.
    double first = -1;
    ASSERT_TRUE(decoder.open(path.string(), reason, first)) << reason;
    EXPECT_EQ(decoder.description(), "640x360, 29.97 frames/s, h264");
    EXPECT_NEAR(decoder.aspect(), 640.0 / 360.0, 1e-9);
    EXPECT_EQ(first, 0.0);

    HdFilm::Session session;
    session.name = "movie-1";
    RecordingSurface surface;
    HdFilm::Playback playback(session, decoder, surface, first);
    testing::internal::CaptureStdout();
    int64_t now = 1000;
    int picture = 0;
    // The limit of 200 keeps a player that never ends from hanging the test. Each game picture
    // lasts 3003 ticks, one frame at 29.97 a second, so game and file advance together.
    for (; !playback.ended() && picture < 200; ++picture, now += 33) {
        session.gameTime.store(int64_t(picture) * 3003);
        session.lastPictureTime.store(now);
        ASSERT_TRUE(playback.pass(now));
    }
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(playback.ended());
    EXPECT_EQ(playback.framesShown(), 90u) << "3 s at 29.97 frames/s, each shown once";
    // The 90 frames end at about 3.0 s and the player waits one more second, about 30 pictures,
    // before it ends.
    EXPECT_GE(picture, 120);
}

TEST(HdFilmDecoderFiles, ThePlayerThreadSaysWhatItUsedAndThatItFinished) {
    if (!haveFfmpegWith("libx264")) GTEST_SKIP() << "ffmpeg with libx264 is not installed";
    vektest::TempDir dir;
    auto session = std::make_shared<HdFilm::Session>();
    session->name = "movie-4";
    session->path = makeFilm(dir, "movie-4.mp4", "libx264", "320x240", "1").string();
    RecordingSurface surface;
    fakeNow = 1000;
    // The last picture's time equals the fake clock, which stands still, so the player cannot give
    // up for want of pictures. Only the stop request below ends it.
    session->lastPictureTime.store(fakeNow);
    testing::internal::CaptureStdout();
    std::thread player([&] { HdFilm::runPlayer(*session, surface, &fakeClock); });
    // The game's film runs on; then the game stops the player.
    session->stop.store(true);
    // Stop is stored before the signal, so a player woken by it already sees the request.
    session->wake.signal();
    ASSERT_TRUE(session->done.waitFor(std::chrono::seconds(20)));
    player.join();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[vek] film HD: movie-4 used (320x240, 29.97 frames/s, h264) in place of the original picture"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[vek] film HD: movie-4 finished (0 of the game's pictures, "), std::string::npos) << out;

    auto refused = std::make_shared<HdFilm::Session>();
    refused->name = "movie-5";
    refused->path = (dir / "none.mp4").string();
    testing::internal::CaptureStdout();
    // Runs on the test's own thread: a refused file returns at once, with no one needed to stop
    // it.
    HdFilm::runPlayer(*refused, surface, &fakeClock);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[vek] film HD: movie-5 refused (the file cannot be opened as a video): the original film plays\n");
    EXPECT_TRUE(refused->done.isSignalled()) << "done on every way out";
}

TEST(HdFilmDecoderFiles, ConvertedFramesAreBgraAtTheBoxSize) {
    if (!haveFfmpegWith("libx264")) GTEST_SKIP() << "ffmpeg with libx264 is not installed";
    vektest::TempDir dir;
    const std::filesystem::path path = dir / "blue.mp4";
    const std::string command = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i color=c=0x2040C0:size=320x240:rate=25 "
                                "-t 1 -c:v libx264 -pix_fmt yuv420p '" + path.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    HdFilm::HdFilmDecoder decoder;
    std::string reason;
    double first = 0;
    ASSERT_TRUE(decoder.open(path.string(), reason, first)) << reason;
    HdFilm::Picture picture;
    // An odd width: rows are padded and nothing is written past the buffer.
    ASSERT_TRUE(decoder.convert(0, 301, 203, picture));
    EXPECT_EQ(picture.width, 301);
    EXPECT_EQ(picture.height, 203);
    EXPECT_GE(picture.stride, 301 * 4);
    // Rows are stepped by the stride, since it may be larger than 301 * 4 = 1204 bytes. Row 100
    // and column 150 lie in the middle, away from the edges.
    const uint8_t* centre = picture.pixels.data() + 100 * picture.stride + 150 * 4;
    // Bytes come as blue, green, red, the reverse of the 0x2040C0 given to ffmpeg. The margin of 6
    // allows for the rounding in the trip through YUV and the H.264 loss.
    EXPECT_NEAR(centre[0], 0xC0, 6);  // blue
    EXPECT_NEAR(centre[1], 0x40, 6);  // green
    EXPECT_NEAR(centre[2], 0x20, 6);  // red
}

}  // namespace

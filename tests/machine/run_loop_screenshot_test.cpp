#include "machine/run_loop_screenshot.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <regex>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/text_files.h"

namespace {

constexpr int64_t kSecond = 1'000'000'000;

using vektest::countOf;

// A disk that does not answer: the writer stops in beforeWrite until the
// gate opens. Shared with the hook, which may outlive the test's frame.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    std::vector<std::string> entered;  // the files the writer began

    void pass(const std::string& path) {
        std::unique_lock<std::mutex> lock(mutex);
        entered.push_back(path);
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
    }
    void release() {
        const std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
    bool waitEntered(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return entered.size() >= count; });
    }
};

class ScreenshotTest : public ::testing::Test {
protected:
    ScreenshotSettings settingsFor(double periodSeconds, bool saveVram = false) const {
        ScreenshotSettings settings;
        settings.prefix = (dir / "shot").string();
        settings.periodSeconds = periodSeconds;
        settings.saveVram = saveVram;
        return settings;
    }
    Screenshots make(double periodSeconds, bool saveVram = false) {
        return Screenshots(settingsFor(periodSeconds, saveVram), clock, requested);
    }
    // Shots whose writer waits at the gate.
    std::unique_ptr<Screenshots> makeGated(double periodSeconds) {
        ScreenshotSettings settings = settingsFor(periodSeconds);
        settings.beforeWrite = [gate = gate](const std::string& path) { gate->pass(path); };
        return std::make_unique<Screenshots>(settings, clock, requested);
    }
    // A 4 x 2 picture with a transparent alpha.
    const std::vector<uint8_t> picture = std::vector<uint8_t>(4 * 2 * 4, 0x40);

    void shoot(Screenshots& shots) {
        testing::internal::CaptureStdout();
        shots.onPicture(picture, 4, 2, 0x1400, vram.data());
        shots.finishWriting();
        output += testing::internal::GetCapturedStdout();
    }

    vektest::TempDir dir;
    platform::ManualHostClock clock{100 * kSecond};
    std::atomic<uint32_t> requested{0};
    std::vector<uint8_t> vram = std::vector<uint8_t>(Screenshots::kVramBytes, 7);
    std::string output;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
};

TEST_F(ScreenshotTest, PeriodicShotsStartOnePeriodAfterTheFirstPicture) {
    Screenshots shots = make(2.5);
    shoot(shots);
    EXPECT_EQ(shots.shotCount(), 0);
    clock.advance(2 * kSecond);
    shoot(shots);
    EXPECT_EQ(shots.shotCount(), 0);
    clock.advance(kSecond / 2);
    shoot(shots);
    EXPECT_EQ(shots.shotCount(), 1);
    clock.advance(kSecond);
    shoot(shots);
    EXPECT_EQ(shots.shotCount(), 1);
    clock.advance(2 * kSecond);
    shoot(shots);
    EXPECT_EQ(shots.shotCount(), 2);

    const std::filesystem::path first = dir / "shot_01.png";
    EXPECT_TRUE(std::filesystem::exists(dir / "shot_02.png"));
    EXPECT_NE(output.find("[vek] foto " + first.string() + " 4x2 fbp=0x1400: salvata\n"), std::string::npos)
        << output;
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load(first.c_str(), &width, &height, &channels, 4);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(width, 4);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(pixels[0], 0x40);
    EXPECT_EQ(pixels[3], 255);  // shots are opaque
    stbi_image_free(pixels);
    EXPECT_FALSE(std::filesystem::exists(dir / "shot_01.vram"));
}

// Every request of the remote control is a shot of its own, also when two
// come before one picture.
TEST_F(ScreenshotTest, EachRequestIsAShotAndVramIsSavedBesideIt) {
    Screenshots shots = make(0.0, true);
    shoot(shots);
    clock.advance(60 * kSecond);
    shoot(shots);
    EXPECT_EQ(shots.shotCount(), 0);
    requested = 2;
    shoot(shots);
    EXPECT_EQ(requested.load(), 1u);
    shoot(shots);
    shoot(shots);
    EXPECT_EQ(shots.shotCount(), 2);
    EXPECT_EQ(requested.load(), 0u);
    EXPECT_EQ(countOf(output, ": salvata\n"), 2u) << output;
    EXPECT_EQ(std::filesystem::file_size(dir / "shot_01.vram"), 4'194'304u);
    EXPECT_EQ(std::filesystem::file_size(dir / "shot_02.vram"), 4'194'304u);
}

TEST_F(ScreenshotTest, ARequestWithoutAUsablePictureIsDropped) {
    Screenshots shots = make(0.0);
    requested = 1;
    testing::internal::CaptureStdout();
    shots.onPicture(std::vector<uint8_t>(3), 4, 2, 0, nullptr);
    shots.onPicture(picture, 0, 2, 0, nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(requested.load(), 0u);
    shoot(shots);
    EXPECT_EQ(shots.shotCount(), 0);
}

// A second run with the same prefix goes on above the shots (and .vram
// files) already there; files of the series that are not its own, a FIFO
// among them, are never opened, let alone written over.
TEST_F(ScreenshotTest, NumbersGoOnAboveTheShotsAlreadyThere) {
    dir.write("shot_01.png", "an earlier run");
    dir.write("shot_07.vram", "an earlier run's memory");
    dir.write("shot_notes.png", "not a shot");
    dir.write("other_40.png", "another prefix");
    ASSERT_EQ(::mkfifo((dir / "shot_09.png").c_str(), 0600), 0);
    {
        Screenshots shots = make(0.0);
        requested = 2;
        shoot(shots);
        shoot(shots);
    }
    EXPECT_EQ(vektest::readFile(dir / "shot_01.png"), "an earlier run");
    EXPECT_TRUE(std::filesystem::exists(dir / "shot_10.png"));
    EXPECT_TRUE(std::filesystem::exists(dir / "shot_11.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "shot_02.png"));
    EXPECT_NE(output.find("shot_10.png 4x2 fbp=0x1400: salvata\n"), std::string::npos) << output;

    // The next run goes on from there.
    Screenshots again = make(0.0);
    requested = 1;
    shoot(again);
    EXPECT_TRUE(std::filesystem::exists(dir / "shot_12.png"));
}

// Shots into a folder that does not exist: the reason is said once, then
// the count of the shots since, at most once a second, and the rest at the
// end; a reason that changes is said whole again.
TEST_F(ScreenshotTest, AShotThatCannotBeWrittenIsNamedOnceThenCounted) {
    ScreenshotSettings settings;
    settings.prefix = (dir / "missing-folder" / "shot").string();
    settings.periodSeconds = 0.0;
    {
        Screenshots shots(settings, clock, requested);
        for (int shot = 0; shot < 30; ++shot) {
            requested = 1;
            shoot(shots);
            clock.advance(kSecond / 10);  // three seconds in all
        }
        std::filesystem::create_directory(dir / "missing-folder");
        requested = 1;
        shoot(shots);
        testing::internal::CaptureStdout();
    }
    output += testing::internal::GetCapturedStdout();
    const std::string file = (dir / "missing-folder" / "shot_01.png").string();
    const std::string reason = "the folder " + (dir / "missing-folder").string() + " does not exist";
    EXPECT_EQ(countOf(output, "ERRORE"), 1u) << output;
    EXPECT_NE(output.find("[vek] foto " + file + " 4x2 fbp=0x1400: ERRORE: " + reason + "\n"), std::string::npos)
        << output;
    const std::regex count("\\[vek\\] foto: (\\d+) more not written \\(" + reason + "\\)\n");
    int counted = 0;
    int lines = 0;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), count); it != std::sregex_iterator(); ++it) {
        counted += std::stoi((*it)[1]);
        ++lines;
    }
    EXPECT_EQ(counted, 29) << output;
    EXPECT_GE(lines, 2) << output;
    EXPECT_LE(lines, 3) << output;
    // Once the folder is there, the shot is written.
    EXPECT_NE(output.find("[vek] foto " + file + " 4x2 fbp=0x1400: salvata\n"), std::string::npos) << output;
}

// The window thread only copies the picture: a shot whose disk does not
// answer leaves onPicture free at once, and the picture written is the one of
// the call, though the caller has drawn over its buffer since.
TEST_F(ScreenshotTest, TheWindowThreadOnlyCopiesThePictureAndTheWriterWritesIt) {
    std::unique_ptr<Screenshots> shots = makeGated(0.0);
    requested = 1;
    std::vector<uint8_t> drawn = picture;
    testing::internal::CaptureStdout();
    shots->onPicture(drawn, 4, 2, 0x1400, nullptr);
    std::fill(drawn.begin(), drawn.end(), 0x99);
    ASSERT_TRUE(gate->waitEntered(1));
    gate->release();
    shots->finishWriting();
    output = testing::internal::GetCapturedStdout();
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load((dir / "shot_01.png").c_str(), &width, &height, &channels, 4);
    ASSERT_NE(pixels, nullptr) << output;
    EXPECT_EQ(width, 4);
    EXPECT_EQ(pixels[0], 0x40);
    stbi_image_free(pixels);
    EXPECT_NE(output.find("shot_01.png 4x2 fbp=0x1400: salvata\n"), std::string::npos) << output;
}

// While the writer cannot go on, a shot due every frame past the pending
// ones is dropped: said once, then counted at most once a second.
TEST_F(ScreenshotTest, DroppedShotsAreSaidOnceThenCounted) {
    std::unique_ptr<Screenshots> shots = makeGated(0.01);
    testing::internal::CaptureStdout();
    shots->onPicture(picture, 4, 2, 0, nullptr);  // the first picture starts the period
    for (int frame = 0; frame < 300; ++frame) {   // 10 ms apart, three seconds
        clock.advance(kSecond / 100);
        shots->onPicture(picture, 4, 2, 0, nullptr);
        if (frame == 0) {
            ASSERT_TRUE(gate->waitEntered(1));  // the first shot is in the writer's hands
        }
    }
    gate->release();
    shots->finishWriting();
    shots.reset();
    output = testing::internal::GetCapturedStdout();
    const size_t pending = Screenshots::kMaxPendingShots;
    const std::string reason = std::to_string(pending) + " shots are still being written";
    // One in the writer's hands, the pending ones waiting, the rest dropped.
    const size_t dropped = 300 - 1 - pending;
    EXPECT_EQ(countOf(output, "[vek] foto dropped: " + reason + "\n"), 1u) << output;
    const std::regex count("\\[vek\\] foto dropped: (\\d+) more \\(" + reason + "\\)\n");
    size_t counted = 0;
    int lines = 0;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), count); it != std::sregex_iterator(); ++it) {
        counted += std::stoul((*it)[1]);
        ++lines;
    }
    EXPECT_EQ(counted, dropped - 1) << output;
    EXPECT_GE(lines, 2) << output;
    EXPECT_LE(lines, 4) << output;
    EXPECT_EQ(countOf(output, ": salvata\n"), pending + 1) << output;
}

// The end of the window loop waits for the writer within its bound: a disk
// that does not answer keeps neither the window's end nor the process
// waiting. The shot being written is removed (no cut shot stands) and named,
// the ones waiting are counted, and none is claimed afterwards.
TEST_F(ScreenshotTest, TheEndWaitsForTheWriterWithinItsBoundAndNamesWhatIsNotWritten) {
    std::unique_ptr<Screenshots> shots = makeGated(0.0);
    testing::internal::CaptureStdout();
    for (int shot = 0; shot < 3; ++shot) {
        requested = 1;
        shots->onPicture(picture, 4, 2, 0x1400, nullptr);
    }
    ASSERT_TRUE(gate->waitEntered(1));
    auto ending = std::async(std::launch::async, [&] { shots.reset(); });
    const bool ended = ending.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    gate->release();
    ending.wait();
    output = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ended) << "the end waited for the writer";
    const std::string first = (dir / "shot_01.png").string();
    EXPECT_NE(output.find("[vek] foto " + first + ": ERRORE: not written within 2 s, removed\n"), std::string::npos)
        << output;
    EXPECT_NE(output.find("[vek] foto: 2 more shots not written within 2 s\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("salvata"), std::string::npos) << output;
    EXPECT_FALSE(std::filesystem::exists(first));
}

// The time limit ends the process without destructors: it first waits,
// within its bound, for the shots already taken, so the last one is not lost;
// when the bound runs out, the shots are given up as at the window's end.
TEST_F(ScreenshotTest, AnImmediateEndWaitsWithinItsBoundForTheShotsAlreadyTaken) {
    {
        Screenshots shots = make(0.0);
        requested = 1;
        testing::internal::CaptureStdout();
        shots.onPicture(picture, 4, 2, 0x1400, nullptr);
        EXPECT_TRUE(Screenshots::finishPendingBeforeEnd(60 * kSecond));
        output = testing::internal::GetCapturedStdout();
        EXPECT_NE(output.find("shot_01.png 4x2 fbp=0x1400: salvata\n"), std::string::npos) << output;
    }

    std::unique_ptr<Screenshots> shots = makeGated(0.0);
    requested = 1;
    testing::internal::CaptureStdout();
    shots->onPicture(picture, 4, 2, 0x1400, nullptr);
    ASSERT_TRUE(gate->waitEntered(1));
    const bool written = Screenshots::finishPendingBeforeEnd(kSecond / 20);
    gate->release();
    shots.reset();
    output = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(written);
    const std::string second = (dir / "shot_02.png").string();
    EXPECT_NE(output.find("[vek] foto " + second + ": ERRORE: not written within 0.05 s, removed\n"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("salvata"), std::string::npos) << output;
    EXPECT_FALSE(std::filesystem::exists(second));
}

TEST_F(ScreenshotTest, WithoutPrefixNothingIsTaken) {
    ScreenshotSettings settings;
    Screenshots shots(settings, clock, requested);
    requested = 1;
    shoot(shots);
    EXPECT_EQ(requested.load(), 1u);  // left for a window loop that takes shots
    EXPECT_EQ(shots.shotCount(), 0);
}

}  // namespace

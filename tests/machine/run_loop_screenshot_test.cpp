#include "machine/run_loop_screenshot.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

constexpr int64_t kSecond = 1'000'000'000;

class ScreenshotTest : public ::testing::Test {
protected:
    Screenshots make(double periodSeconds, bool saveVram = false) {
        ScreenshotSettings settings;
        settings.prefix = (dir / "shot").string();
        settings.periodSeconds = periodSeconds;
        settings.saveVram = saveVram;
        return Screenshots(settings, clock, requested);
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
    std::atomic<bool> requested{false};
    std::vector<uint8_t> vram = std::vector<uint8_t>(Screenshots::kVramBytes, 7);
    std::string output;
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

TEST_F(ScreenshotTest, PeriodZeroShootsOnlyOnRequestAndSavesVram) {
    Screenshots shots = make(0.0, true);
    shoot(shots);
    clock.advance(60 * kSecond);
    shoot(shots);
    EXPECT_EQ(shots.shotCount(), 0);
    requested = true;
    shoot(shots);
    EXPECT_EQ(shots.shotCount(), 1);
    EXPECT_FALSE(requested.load());
    EXPECT_EQ(std::filesystem::file_size(dir / "shot_01.vram"), 4'194'304u);
}

TEST_F(ScreenshotTest, ARequestWithoutAUsablePictureIsDropped) {
    Screenshots shots = make(0.0);
    requested = true;
    testing::internal::CaptureStdout();
    shots.onPicture(std::vector<uint8_t>(3), 4, 2, 0, nullptr);
    shots.onPicture(picture, 0, 2, 0, nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(requested.load());
    shoot(shots);
    EXPECT_EQ(shots.shotCount(), 0);
}

TEST_F(ScreenshotTest, AnUnwritableFileIsReported) {
    ScreenshotSettings settings;
    settings.prefix = (dir / "missing-folder" / "shot").string();
    settings.periodSeconds = 0.0;
    Screenshots shots(settings, clock, requested);
    requested = true;
    shoot(shots);
    const std::string file = (dir / "missing-folder" / "shot_01.png").string();
    EXPECT_NE(output.find("[vek] foto " + file + " 4x2 fbp=0x1400: ERRORE: No such file or directory\n"),
              std::string::npos)
        << output;
}

// The window thread only copies the picture: a shot whose file cannot be
// written yet (a FIFO nobody reads) leaves onPicture free at once, and the
// picture written is the one of the call, though the caller has drawn over
// its buffer since.
TEST_F(ScreenshotTest, TheWindowThreadOnlyCopiesThePictureAndTheWriterWritesIt) {
    ASSERT_EQ(::mkfifo((dir / "shot_01.png").c_str(), 0600), 0);
    Screenshots shots = make(0.0);
    requested = true;
    std::vector<uint8_t> drawn = picture;
    testing::internal::CaptureStdout();
    auto call = std::async(std::launch::async, [&] { shots.onPicture(drawn, 4, 2, 0x1400, nullptr); });
    const bool returned = call.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    std::fill(drawn.begin(), drawn.end(), 0x99);
    // Reading the FIFO lets the write go on (and frees a blocked caller).
    std::ifstream fifo(dir / "shot_01.png", std::ios::binary);
    const std::vector<uint8_t> png((std::istreambuf_iterator<char>(fifo)), std::istreambuf_iterator<char>());
    call.wait();
    shots.finishWriting();
    output = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(returned) << "onPicture waited for the file";
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(png.data(), int(png.size()), &width, &height, &channels, 4);
    ASSERT_NE(pixels, nullptr) << output;
    EXPECT_EQ(width, 4);
    EXPECT_EQ(pixels[0], 0x40);
    stbi_image_free(pixels);
    EXPECT_NE(output.find("shot_01.png 4x2 fbp=0x1400: salvata\n"), std::string::npos) << output;
}

// The time limit ends the process without destructors: it first waits,
// within its bound, for the shots already taken, so the last one is not lost.
TEST_F(ScreenshotTest, AnImmediateEndWaitsWithinItsBoundForTheShotsAlreadyTaken) {
    ASSERT_EQ(::mkfifo((dir / "shot_01.png").c_str(), 0600), 0);
    Screenshots shots = make(0.0);
    requested = true;
    testing::internal::CaptureStdout();
    shots.onPicture(picture, 4, 2, 0x1400, nullptr);
    // No reader on the FIFO: the shot cannot be written, and the wait ends
    // at its bound.
    const bool writtenWithoutReader = Screenshots::finishPendingBeforeEnd(kSecond / 20);
    auto reader = std::async(std::launch::async, [&] {
        std::ifstream fifo(dir / "shot_01.png", std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(fifo)), std::istreambuf_iterator<char>());
    });
    const bool written = Screenshots::finishPendingBeforeEnd(60 * kSecond);
    output = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(writtenWithoutReader);
    EXPECT_TRUE(written);
    EXPECT_NE(output.find("shot_01.png 4x2 fbp=0x1400: salvata\n"), std::string::npos) << output;
    EXPECT_FALSE(reader.get().empty());
}

TEST_F(ScreenshotTest, WithoutPrefixNothingIsTaken) {
    ScreenshotSettings settings;
    Screenshots shots(settings, clock, requested);
    requested = true;
    shoot(shots);
    EXPECT_TRUE(requested.load());  // left for a window loop that takes shots
    EXPECT_EQ(shots.shotCount(), 0);
}

}  // namespace

#include "machine/run_loop_screenshot.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <filesystem>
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
    EXPECT_NE(output.find(": ERRORE\n"), std::string::npos) << output;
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

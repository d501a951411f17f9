// The picture demo end to end: its GIF packet uploads a test image and points
// read circuit 1 at it, the synchronous renderer captures it, and the
// screenshot that VEK_FOTO writes holds exactly that image.

#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "demo/demo_layout.h"
#include "demo/film_layout.h"
#include "tests/app/demo_shots.h"
#include "tests/app/vek_probe.h"
#include "tests/support/text_files.h"

namespace {

// Headless: waits (bounded, 30 s) for the line of the screenshot $SHOT, or
// (with $DRAWN) for that many screenshots after the endless demo's drawing
// began.
const char* const kSteps = R"sh(wait_until grep -q "$SHOT" vek-out.txt
[ -n "$DRAWN" ] && wait_until drawn_shots "$DRAWN"
)sh";

using vektest::readFile;

// Runs the probe in dir on a demo image with VEK_FOTO (dir/shot) taking a
// screenshot every `every` seconds, until the screenshot lastShot; answers
// what vek printed on standard output.
std::string runUntilScreenshot(const vektest::TempDir& dir, const std::string& image, const char* every,
                               const char* lastShot, const char* drawnShots = "") {
    vektest::VekProbe run;
    run.image = image;
    run.vekSeconds = 120;
    run.functions = vektest::kDrawnShotsFunction;
    run.steps = kSteps;
    run.environment["VEK_FOTO"] = (dir / "shot").string();
    run.environment["VEK_FOTO_OGNI"] = every;
    run.environment["SHOT"] = lastShot;
    run.environment["DRAWN"] = drawnShots;
    vektest::runVekProbe(dir, run);
    return readFile(dir / "vek-out.txt");
}

TEST(VekPicture, TheScreenshotShowsTheUploadedImage) {
    const vektest::TempDir dir;
    const std::string out = runUntilScreenshot(dir, demo::kPictureImageName, "0.2", "shot_01.png");

    const std::filesystem::path shot = dir / "shot_01.png";
    EXPECT_NE(out.find("[demo] picture: a 64x64 test image on read circuit 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[vek] foto " + shot.string() + " 64x64 fbp=0x20: salvata\n"), std::string::npos) << out;
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load(shot.c_str(), &width, &height, &channels, 4);
    ASSERT_NE(pixels, nullptr) << shot << "\n" << out << readFile(dir / "vek-err.txt");
    EXPECT_EQ(width, int(demo::kPictureSide));
    EXPECT_EQ(height, int(demo::kPictureSide));
    size_t wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const stbi_uc* p = pixels + (size_t(y) * width + x) * 4;
            // One read circuit shows the picture opaque.
            const uint32_t expected = (demo::pictureColour(x, y) & 0xFFFFFF) | 0xFF000000u;
            if ((p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24) != expected) ++wrong;
        }
    stbi_image_free(pixels);
    EXPECT_EQ(wrong, 0u);
}

// The endless demo draws every frame: two screenshots a second apart differ,
// and neither is of one colour. The shots are the last two reported after
// the opening film: on a loaded machine the first may have been taken before
// the first frame was drawn (shots are written by their own thread, so one
// taken before the drawing's first line can be reported after it).
TEST(VekPicture, TheDrawingDemoMovesBetweenTwoScreenshots) {
    const vektest::TempDir dir;
    const std::string out = runUntilScreenshot(dir, demo::kEndlessImageName, "1", "", "3");
    const std::vector<std::string> drawn = vektest::shotsAfterDrawing(out);
    ASSERT_GE(drawn.size(), 3u) << out;

    std::vector<std::vector<uint8_t>> shots;
    for (const std::string& path : {drawn[drawn.size() - 2], drawn.back()}) {
        const char* name = path.c_str();
        int width = 0, height = 0, channels = 0;
        stbi_uc* pixels = stbi_load(name, &width, &height, &channels, 4);
        ASSERT_NE(pixels, nullptr) << name << "\n" << out << readFile(dir / "vek-err.txt");
        EXPECT_EQ(height, 448);
        shots.emplace_back(pixels, pixels + size_t(width) * height * 4);
        stbi_image_free(pixels);
        size_t otherColour = 0;
        for (size_t i = 4; i < shots.back().size(); i += 4)
            if (std::memcmp(&shots.back()[i], &shots.back()[0], 4) != 0) ++otherColour;
        EXPECT_GT(otherColour, 1000u) << name;
    }
    ASSERT_EQ(shots[0].size(), shots[1].size());
    EXPECT_NE(shots[0], shots[1]);
}

// The endless demo opens with its film, played through the MPEG library and
// shown in the window, and then draws: a shot of a film picture (the test
// source's colour bars, hardly any of the drawing's clear colour) comes
// before a shot of the drawing (mostly the clear colour).
TEST(VekPicture, TheEndlessDemoShowsItsFilmThenTheDrawing) {
    const vektest::TempDir dir;
    const std::string out = runUntilScreenshot(dir, demo::kEndlessImageName, "0.25", "", "8");
    const size_t filmLine = out.find(std::string(demo::kFilmText) + "\n");
    const size_t endLine = out.find("[vek] film ");
    const size_t drawingLine = out.find(std::string(demo::kEndlessText) + "\n");
    ASSERT_NE(filmLine, std::string::npos) << out;
    ASSERT_NE(endLine, std::string::npos) << out << readFile(dir / "vek-err.txt");
    ASSERT_NE(drawingLine, std::string::npos) << out;
    EXPECT_LT(filmLine, endLine);
    EXPECT_LT(endLine, drawingLine);

    // The share of the drawing's clear colour in a shot.
    const auto clearShare = [&out](const std::string& path) {
        int width = 0, height = 0, channels = 0;
        stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
        EXPECT_NE(pixels, nullptr) << path << "\n" << out;
        if (pixels == nullptr) return -1.0;
        EXPECT_EQ(height, int(demo::kFilmHeight));
        size_t clear = 0;
        for (int i = 0; i < width * height; ++i) {
            const stbi_uc* p = pixels + size_t(i) * 4;
            if (p[0] == 0x10 && p[1] == 0x20 && p[2] == 0x40) ++clear;
        }
        stbi_image_free(pixels);
        return double(clear) / double(size_t(width) * size_t(height));
    };
    bool filmShown = false;
    for (const std::string& path : vektest::shotsBeforeDrawing(out)) {
        const double share = clearShare(path);
        if (share >= 0 && share < 0.01) filmShown = true;
    }
    EXPECT_TRUE(filmShown) << "no shot of a film picture before the drawing\n" << out;
    // The first frames of the drawing may come a while after its first line
    // on a loaded machine: a shot among the first two seconds shows it.
    const std::vector<std::string> drawn = vektest::shotsAfterDrawing(out);
    ASSERT_GE(drawn.size(), 2u) << out;
    bool drawingShown = false;
    for (const std::string& path : drawn) drawingShown = drawingShown || clearShare(path) > 0.5;
    EXPECT_TRUE(drawingShown) << "no shot of the drawing after the film\n" << out;
}

}  // namespace

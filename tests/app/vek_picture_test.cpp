// The picture demo end to end: its GIF packet uploads a test image and points
// read circuit 1 at it, the synchronous renderer captures it, and the
// screenshot that VEK_FOTO writes holds exactly that image.

#include <gtest/gtest.h>
#include <stb_image.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "demo/demo_layout.h"
#include "tests/app/vek_process.h"

namespace {

// Starts vek on the picture demo, waits (bounded, 30 s) for the line of its
// first screenshot and stops it.
constexpr const char* kProbe = R"sh(#!/bin/sh
"$VEK" "$ELF" "" 120 > vek-out.txt 2> vek-err.txt &
pid=$!
i=0
while [ $i -lt 600 ] && ! grep -q "shot_01.png" vek-out.txt; do sleep 0.05; i=$((i+1)); done
kill $pid
wait $pid
)sh";

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

TEST(VekPicture, TheScreenshotShowsTheUploadedImage) {
    const vektest::TempDir dir;
    const std::filesystem::path probe = dir.write("probe.sh", kProbe);
    std::filesystem::permissions(probe, std::filesystem::perms::owner_all);
    vektest::ProcessOptions options;
    options.timeoutSeconds = 120;
    options.workingDirectory = dir.path().string();
    options.environment["VEK"] = VEK_BINARY_PATH;
    options.environment["ELF"] = vektest::demoImage(demo::kPictureImageName);
    options.environment["VEK_FOTO"] = (dir / "shot").string();
    options.environment["VEK_FOTO_OGNI"] = "0.2";
    vektest::runProcess("/bin/sh", {probe.string()}, options);
    const std::string out = readFile(dir / "vek-out.txt");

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

}  // namespace

// The endless demo title plays its melody: vek's own sound driver, built
// beside the demo images, is loaded on the IOP and heard in the PCM dump.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/app/vek_process.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(VekDemoSound, TheEndlessDemoPlaysItsMelody) {
    if (!std::filesystem::exists(std::filesystem::path(VEK_DEMO_DIR) / "vek_sound_driver.irx")) {
        GTEST_SKIP() << "the sound driver was not built (no MIPS cross compiler)";
    }
    vektest::TempDir dir;
    const std::filesystem::path pcm = dir.path() / "demo.pcm";
    vektest::ProcessOptions options;
    options.environment["VEK_MUTO"] = "1";  // the dump needs no device
    options.environment["VEK_AUDIO_PCM"] = pcm.string();
    // The melody starts after the two-second opening film; the limit leaves
    // a loaded machine (or a sanitizer build) room for both.
    const vektest::ProcessResult result = vektest::runVek({vektest::demoImage("kestrava-demo-endless.elf"), "", "20"}, options);
    EXPECT_EQ(result.exitCode, 3) << result.out;
    EXPECT_NE(result.out.find("load-emulated id=1 ref=1 path=\"host:vek_sound_driver.irx\""), std::string::npos)
        << result.out;

    std::ifstream in(pcm, std::ios::binary);
    std::vector<int16_t> samples;
    int16_t s;
    while (in.read(reinterpret_cast<char*>(&s), 2)) samples.push_back(s);
    ASSERT_GE(samples.size(), size_t(2 * 48000 * 2)) << "two seconds or more";

    // The first note, C (523 Hz), from its onset for 150 ms.
    size_t onset = 0;
    while (onset < samples.size() && std::abs(samples[onset]) < 1000) onset += 2;
    ASSERT_LT(onset + 2 * 7200, samples.size()) << "the melody is heard";
    int crossings = 0;
    for (size_t i = onset + 2; i < onset + 2 * 7200; i += 2) {
        if (samples[i - 2] < 0 && samples[i] >= 0) ++crossings;
    }
    EXPECT_NEAR(double(crossings) / 0.15, 523.25, 15.0);
}

}  // namespace

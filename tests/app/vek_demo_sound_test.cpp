// The endless demo title plays its melody: vek's own sound driver, built
// beside the demo images, is loaded on the IOP and heard in the PCM dump.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/app/vek_probe.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_files.h"

namespace {

// The probe's steps wait until the driver has been loaded (after the
// two-second opening film) and the dump has grown by a second of sound past
// that point. The dump is
// flushed at every output tick, so what is on disk is whole frames. Each
// wait is bounded (120 s) and waits for a condition, so a loaded machine or
// a sanitizer build only takes longer.
const char* const kDumpGrown = R"sh(dump_grown() { [ "$(stat -c %s demo.pcm)" -ge $((at + 192000)) ]; }
)sh";
const char* const kSteps = R"sh(wait_until grep -q 'load-emulated id=1' vek-out.txt
at=$(stat -c %s demo.pcm 2> /dev/null || echo 0)
wait_until dump_grown
)sh";

TEST(VekDemoSound, TheEndlessDemoPlaysItsMelody) {
    if (!std::filesystem::exists(std::filesystem::path(VEK_DEMO_DIR) / "vek_sound_driver.irx")) {
        GTEST_SKIP() << "the sound driver was not built (no MIPS cross compiler)";
    }
    vektest::TempDir dir;
    const std::filesystem::path pcm = dir.path() / "demo.pcm";
    vektest::VekProbe run;
    run.vekSeconds = 300;
    run.waitSteps = 2400;
    run.functions = kDumpGrown;
    run.steps = kSteps;
    run.timeoutSeconds = 280;
    run.environment["VEK_MUTO"] = "1";  // the dump needs no device
    run.environment["VEK_AUDIO_PCM"] = pcm.string();
    vektest::runVekProbe(dir, run);
    const std::string out = vektest::readFile(dir / "vek-out.txt");
    ASSERT_NE(out.find("load-emulated id=1 ref=1 path=\"host:vek_sound_driver.irx\""), std::string::npos) << out;

    std::ifstream in(pcm, std::ios::binary);
    std::vector<int16_t> samples;
    int16_t s;
    while (in.read(reinterpret_cast<char*>(&s), 2)) samples.push_back(s);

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

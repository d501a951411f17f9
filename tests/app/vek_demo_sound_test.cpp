// The endless demo title plays its melody: vek's own sound driver, built
// beside the demo images, is loaded on the IOP and heard in the PCM dump.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/app/vek_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_files.h"

namespace {

// Runs vek on the endless demo until the driver has been loaded (after the
// two-second opening film) and the dump has grown by a second of sound past
// that point, then stops it. The dump is flushed at every output tick, so
// what is on disk is whole frames. Each wait is bounded (120 s) and waits
// for a condition, so a loaded machine or a sanitizer build only takes longer.
constexpr const char* kProbe = R"sh(#!/bin/sh
wait_until() { i=0; while [ $i -lt 2400 ] && ! "$@"; do sleep 0.05; i=$((i+1)); done; }
dump_grown() { [ "$(stat -c %s demo.pcm)" -ge $((at + 192000)) ]; }
"$VEK" "$ELF" "" 300 > vek-out.txt 2> vek-err.txt &
pid=$!
wait_until grep -q 'load-emulated id=1' vek-out.txt
at=$(stat -c %s demo.pcm 2> /dev/null || echo 0)
wait_until dump_grown
kill $pid
wait $pid
)sh";

TEST(VekDemoSound, TheEndlessDemoPlaysItsMelody) {
    if (!std::filesystem::exists(std::filesystem::path(VEK_DEMO_DIR) / "vek_sound_driver.irx")) {
        GTEST_SKIP() << "the sound driver was not built (no MIPS cross compiler)";
    }
    vektest::TempDir dir;
    const std::filesystem::path probe = dir.write("probe.sh", kProbe);
    const std::filesystem::path pcm = dir.path() / "demo.pcm";
    vektest::ProcessOptions options;
    options.timeoutSeconds = 280;
    options.workingDirectory = dir.path().string();
    options.environment["VEK"] = VEK_BINARY_PATH;
    options.environment["ELF"] = vektest::demoImage("kestrava-demo-endless.elf");
    options.environment["VEK_MUTO"] = "1";  // the dump needs no device
    options.environment["VEK_AUDIO_PCM"] = pcm.string();
    vektest::runProcess("/bin/sh", {probe.string()}, options);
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

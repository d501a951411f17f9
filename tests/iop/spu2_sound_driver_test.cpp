// Sound heard end to end: vek's own sound driver, C cross-compiled into an
// IRX, runs on the IOP, uploads an ADPCM tone through SPU2 DMA and keys it
// on with reverb; two seconds of guest time later the PCM dump holds the
// tone at its frequency and level. Its melody never cuts a release short,
// and keeps the score's rhythm in the frames however the IOP's time falls on
// the host.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_output_ring.h"
#include "audio/spu2.h"
#include "platform/host_clock.h"
#include "tests/iop/emulator_fixture.h"
#include "tests/iop/irx_from_object.h"
#include "tests/support/note_starts.h"

namespace vektest {
namespace {

constexpr int64_t kVsyncNanos = 16'666'667;
constexpr uint64_t kEeCyclesPerVsync = 4'915'200;

double goertzelPower(const std::vector<double>& x, double hz) {
    const double w = 2.0 * M_PI * hz / 48000.0, c = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (double v : x) {
        const double s = v + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// The driver on the IOP, the SPU2 mixing into a ring, a manual host clock
// and a guest clock that the test advances one vsync at a time.
class SoundDriver : public ::testing::Test {
protected:
    // Builds the driver into an IRX and loads it (with its argument, when
    // given); false, the test skipped or failed, when that cannot be done.
    bool startDriver(std::optional<std::string> argument = std::nullopt) {
        if (!hasMipsCrossCompiler()) {
            [] { GTEST_SKIP() << kMipsCrossCompiler << " is not installed (setup.sh installs gcc-mipsel-linux-gnu)"; }();
            return false;
        }
        if (f == nullptr) f = std::make_unique<EmulatorFixture>();
        Spu2& spu = f->memory().spu2();
        spu.setOutputRing(ring.get());
        spu.setHostClock(&host);
        spu.setGuestTimeSource([this] { return Spu2GuestTime{guest > 0 ? kVsyncNanos : 0, guest, host.nowNanoseconds()}; });
        std::string error;
        const std::filesystem::path sources = std::filesystem::path(VEK_SOURCE_DIR) / "demo/sound";
        const auto image = buildIrxFromSources(
            {sources / "vek_sound_driver.c", sources / "vek_sound_driver_imports.s"}, work.path(), error);
        EXPECT_TRUE(image.has_value()) << error;
        if (!image.has_value()) return false;
        loaded = argument ? f->load("vek_sound_driver.irx", *image, *argument) : f->load("vek_sound_driver.irx", *image);
        EXPECT_GT(loaded.moduleId, 0);
        return loaded.moduleId > 0;
    }
    // One vsync later on both clocks.
    void nextVsync() {
        guest += kVsyncNanos;
        host.advance(kVsyncNanos);
    }

    TempDir work;
    std::unique_ptr<EmulatorFixture> f;
    std::unique_ptr<AudioFrameRing> ring = std::make_unique<AudioFrameRing>(false);
    platform::ManualHostClock host{1'000'000'000};
    int64_t guest = 0;
    kovu::iop::IopModuleLoadResult loaded{};
};

TEST_F(SoundDriver, ItsToneIsHeardInThePcmDumpAtOneKilohertz) {
    const std::filesystem::path pcm = work.path() / "sound.pcm";
    ::setenv("VEK_AUDIO_PCM", pcm.c_str(), 1);
    f = std::make_unique<EmulatorFixture>();
    ::unsetenv("VEK_AUDIO_PCM");
    if (!startDriver(std::string("tone"))) return;
    EXPECT_EQ(loaded.startResult, 0);
    Spu2& spu = f->memory().spu2();

    for (int vsync = 0; vsync < 120; ++vsync) {  // two seconds
        nextVsync();
        for (uint64_t done = 0; done < kEeCyclesPerVsync; done += 32768) {
            f->emulator->advance(32768);
            ring->read(nullptr, 1u << 20);
        }
    }
    EXPECT_GT(spu.statistics().dmaBytes, 0u);
    EXPECT_EQ(spu.statistics().keyOns, 1u);
    f.reset();  // closes the dump

    std::ifstream in(pcm, std::ios::binary);
    std::vector<int16_t> samples;
    int16_t s;
    while (in.read(reinterpret_cast<char*>(&s), 2)) samples.push_back(s);
    ASSERT_GE(samples.size(), size_t(2 * 96000)) << "two seconds of frames, the lead included";

    // The last second, left side.
    std::vector<double> left;
    for (size_t i = samples.size() - 2 * 48000; i < samples.size(); i += 2) left.push_back(samples[i]);
    double squares = 0;
    int crossings = 0;
    for (size_t i = 0; i < left.size(); ++i) {
        squares += left[i] * left[i];
        if (i > 0 && left[i - 1] < 0 && left[i] >= 0) ++crossings;
    }
    const double rms = std::sqrt(squares / double(left.size()));
    const double tone = 48000.0 / 28.0 * 2389.0 / 4096.0;  // the driver's PITCH for 1 kHz
    EXPECT_NEAR(double(crossings), tone, 3.0);
    // The block's sine peaks at 14,336; unity gains on the way, plus the reverb.
    EXPECT_GT(rms, 8000.0);
    EXPECT_LT(rms, 13000.0);
    const double fundamental = goertzelPower(left, tone);
    for (double other : {tone / 2, tone * 1.5, tone * 2}) {
        EXPECT_GT(fundamental, 100.0 * goertzelPower(left, other)) << other << " Hz";
    }
    // The right side carries the same tone.
    double rightSquares = 0;
    for (size_t i = samples.size() - 2 * 48000 + 1; i < samples.size(); i += 2) rightSquares += double(samples[i]) * samples[i];
    EXPECT_NEAR(std::sqrt(rightSquares / 48000.0), rms, rms * 0.2);
}

// The melody keys a note on 40 ms after the previous note's key-off while a
// release takes about as long: on one voice the next key-on would cut that
// release short (a click) whenever the IOP ran a little late. Over one whole
// pass of the melody, every key-on finds its voice's release ended, and by a
// margin of 20 ms at least; the 12 notes keep their 220 ms grid.
TEST_F(SoundDriver, TheMelodyNeverCutsANoteReleaseShort) {
    if (!startDriver()) return;
    Spu2& spu = f->memory().spu2();

    // Per voice, in mixed samples: when its last release began and ended.
    struct Voice {
        uint8_t phase = Spu2Voice::Off;
        int64_t releaseStart = -1, releaseEnd = -1;
    };
    constexpr int64_t kMarginSamples = 960;  // 20 ms
    Voice voices[24];
    std::vector<int64_t> keyOnTimes;  // guest nanoseconds, to a vsync
    uint64_t keyOns = 0;
    for (int vsync = 0; vsync < 200 && keyOns < 12; ++vsync) {  // the melody's 12 notes take 3.08 s
        nextVsync();
        for (uint64_t done = 0; done < kEeCyclesPerVsync; done += 32768) {
            f->emulator->advance(32768);
            ring->read(nullptr, 1u << 20);
            const int64_t now = int64_t(spu.sampleCounter());
            for (uint32_t n = 0; n < 24; ++n) {
                Voice& seen = voices[n];
                const uint8_t phase = spu.core(0).voices[n].phase;
                if (phase == seen.phase) continue;
                if (phase == Spu2Voice::Release) {
                    seen.releaseStart = now;
                    seen.releaseEnd = -1;
                } else if (phase == Spu2Voice::Off && seen.phase == Spu2Voice::Release) {
                    seen.releaseEnd = now;
                } else if (phase != Spu2Voice::Off && seen.releaseStart >= 0) {
                    SCOPED_TRACE("key-on " + std::to_string(keyOns + 1) + " on voice " + std::to_string(n));
                    EXPECT_GE(seen.releaseEnd, 0) << "a release cut short";
                    if (seen.releaseEnd >= 0) {
                        EXPECT_GE(now - seen.releaseEnd, kMarginSamples)
                            << "the release (" << seen.releaseEnd - seen.releaseStart << " samples) ended only "
                            << now - seen.releaseEnd << " samples before";
                    }
                    seen.releaseStart = -1;
                }
                seen.phase = phase;
            }
            for (const uint64_t total = spu.statistics().keyOns; keyOns < total; ++keyOns) keyOnTimes.push_back(guest);
        }
    }
    ASSERT_EQ(keyOns, 12u) << "one pass of the melody";
    const int64_t lengths[12] = {220, 220, 220, 220, 220, 220, 220, 220, 330, 110, 220, 660};
    for (size_t i = 1; i < keyOnTimes.size(); ++i) {
        EXPECT_NEAR(double(keyOnTimes[i] - keyOnTimes[i - 1]) / 1e6, double(lengths[i - 1]), 17.0) << "note " << i;
    }
}

TEST_F(SoundDriver, ALongIdleAdvanceIsCutIntoSlicesSoTheSpu2KeepsTicking) {
    f = std::make_unique<EmulatorFixture>();
    f->emulator->advance(kEeCyclesPerVsync);  // one vblank's worth at once
    EXPECT_GE(f->memory().spu2().tickCalls(), 16u) << "at least one working tick per vblank";
    EXPECT_EQ(f->emulator->cycles(), kEeCyclesPerVsync / 8);
}

// While the EE idles, the IOP runs a whole vblank at once, at one host
// moment; the notes its driver keys on every 220 ms of IOP time are still
// that far apart in the frames, not rounded to vblanks.
TEST_F(SoundDriver, ItsMelodyKeepsTheScoresSpacingsWhenTheIopRunsWholeVblanksAtOnce) {
    if (!startDriver()) return;
    Spu2& spu = f->memory().spu2();
    // Core 0's reverb out of the frame, so that each note starts from quiet.
    spu.writeRegister(0x760 + 0x4, 0);
    spu.writeRegister(0x760 + 0x6, 0);

    std::vector<int16_t> left;
    uint32_t frames[1024];
    for (int vsync = 0; vsync < 180; ++vsync) {  // three seconds: one pass of the tune
        nextVsync();
        f->emulator->advance(kEeCyclesPerVsync);
        for (uint32_t m; (m = ring->read(frames, 1024)) != 0;) {
            for (uint32_t i = 0; i < m; ++i) left.push_back(int16_t(uint16_t(frames[i])));
        }
    }
    int32_t loudest = 0;
    for (const int16_t v : left) loudest = std::max(loudest, std::abs(int32_t(v)));
    ASSERT_GT(loudest, 2000);
    // A note starts after at least 5 ms of quiet, when half the loudest follows within 5 ms.
    const std::vector<size_t> starts = vektest::noteStarts(left, loudest, 240, 240);
    // The tune's note lengths in ms: each is the spacing to the next key-on.
    const double lengths[] = {220, 220, 220, 220, 220, 220, 220, 220, 330, 110, 220};
    ASSERT_GE(starts.size(), std::size(lengths) + 1);
    for (size_t n = 0; n < std::size(lengths); ++n) {
        EXPECT_NEAR(double(starts[n + 1] - starts[n]) / 48.0, lengths[n], 2.0) << "from note " << n << " in ms";
    }
}

}  // namespace
}  // namespace vektest

/*
 * Checks how the audio callback fills a buffer from one of two sources and counts delivered and
 * missed frames. The fake source offers a set number of frames, and globals record what the plain
 * path was told; the last test covers when a report is due.
 */
#include "machine/run_loop_audio.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The sources' answers and what they were asked.
uint32_t framesOnOffer = 0;
uint32_t plainAsked = 0;
uint32_t plainDelivered = 0;
uint32_t fillFromOffer(void* buffer, uint32_t frames) {
    const uint32_t delivered = frames < framesOnOffer ? frames : framesOnOffer;
    auto* samples = static_cast<int16_t*>(buffer);
    // A frame is two interleaved 16-bit samples, hence twice the count.
    for (uint32_t i = 0; i < delivered * 2; ++i) samples[i] = 1000;
    return delivered;
}
void recordPlain(uint32_t asked, uint32_t delivered) {
    plainAsked = asked;
    plainDelivered = delivered;
}

TEST(AudioCallback, AShortRingPlaysWhatItHasThenSilence) {
    framesOnOffer = 100;
    std::vector<int16_t> buffer(480 * 2, -1);
    AudioCallbackCounters counters;
    deliverAudioFrames(buffer.data(), 480, AudioSources{false, nullptr, &fillFromOffer, &recordPlain}, counters);
    EXPECT_EQ(counters.deliveredFrames, 100u);
    EXPECT_EQ(counters.missedFrames, 380u);
    // 100 frames fill samples 0 to 199; the -1 prefill proves that the rest was zeroed.
    EXPECT_EQ(buffer[199], 1000);
    EXPECT_EQ(buffer[200], 0);
    EXPECT_EQ(buffer[959], 0);
    EXPECT_EQ(plainAsked, 480u);
    EXPECT_EQ(plainDelivered, 100u);
}

TEST(AudioCallback, TheStretcherFillsTheBufferItself) {
    framesOnOffer = 300;
    // Clears what the previous test recorded.
    plainAsked = 0;
    std::vector<int16_t> buffer(480 * 2, -1);
    AudioCallbackCounters counters;
    deliverAudioFrames(buffer.data(), 480, AudioSources{true, &fillFromOffer, nullptr, nullptr}, counters);
    EXPECT_EQ(counters.deliveredFrames, 300u);
    EXPECT_EQ(counters.missedFrames, 180u);
    EXPECT_EQ(plainAsked, 0u);
}

TEST(AudioCallback, ReportsEveryFiveSecondsOfFrames) {
    AudioCallbackCounters counters;
    // The counters add up to 239,999, one frame short of five seconds at 48 kHz.
    counters.deliveredFrames = 200'000;
    counters.missedFrames = 39'999;
    EXPECT_FALSE(takeAudioReportDue(counters));
    ++counters.missedFrames;
    EXPECT_TRUE(takeAudioReportDue(counters));
    EXPECT_EQ(counters.nextAudioReport, 480'000u);
    EXPECT_FALSE(takeAudioReportDue(counters));
}

}  // namespace

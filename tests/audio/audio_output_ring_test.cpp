// The output ring between the mixer and the audio device: full and empty
// rings, wrap, the backlog trim, and a producer and a consumer on two threads.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "audio/audio_output_ring.h"

namespace vektest {
namespace {

// Pushes consecutive values, so a frame's value tells its place in the stream. The result of push
// is ignored: callers must leave room for count frames.
void fill(AudioFrameRing& ring, uint32_t count, uint32_t first = 0) {
    for (uint32_t i = 0; i < count; ++i) ring.push(first + i);
}

TEST(AudioOutputRing, AFullRingDropsNewFramesAndAnEmptyOneGivesNothing) {
    auto ring = std::make_unique<AudioFrameRing>(false);
    uint32_t out[8] = {};
    EXPECT_EQ(ring->pullForDevice(out, 8), 0u);
    EXPECT_EQ(ring->readCounter(), 0u);
    fill(*ring, AudioFrameRing::kFrames);
    EXPECT_FALSE(ring->push(0xDEAD));
    EXPECT_EQ(ring->available(), AudioFrameRing::kFrames);
    EXPECT_EQ(ring->read(out, 2), 2u);
    EXPECT_EQ(out[0], 0u) << "the old frames stay";
    EXPECT_EQ(out[1], 1u);
    // A read with no buffer drops up to the whole backlog.
    EXPECT_EQ(ring->read(nullptr, 100000), AudioFrameRing::kFrames - 2);
    EXPECT_EQ(ring->available(), 0u);
}

TEST(AudioOutputRing, FramesWrapWithinOneCopy) {
    auto ring = std::make_unique<AudioFrameRing>(false);
    fill(*ring, 16380);
    // Moves the read position forward without a copy, so the next ten frames take places 16380 to
    // 16389 of the stream and one pull has to cross the ring's end.
    ring->read(nullptr, 16380);
    fill(*ring, 10, 100);
    std::vector<uint32_t> out(10);
    ASSERT_EQ(ring->pullForDevice(out.data(), 10), 10u);
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(out[i], 100 + i);
    // As 16 bits -2 is 0xFFFE, which must not spill its sign into the right sample's half.
    EXPECT_EQ(AudioFrameRing::packFrame(-2, 3), 0x0003FFFEu) << "left in the low half";
}

TEST(AudioOutputRing, TheTrimCutsALongBacklogAtTheEndOfAPeriod) {
    struct Case {
        bool trim;
        uint32_t backlog;
        uint64_t skipped;
    };
    // Both trimmed cases end at 1920 frames: 3000 - 1080 and 2881 - 961. A backlog of exactly 2880
    // is still left alone, and without trim so is 3000.
    const Case cases[] = {{true, 3000, 1080}, {true, 2880, 0}, {true, 2881, 961}, {false, 3000, 0}};
    for (const Case& c : cases) {
        auto ring = std::make_unique<AudioFrameRing>(c.trim);
        std::vector<uint32_t> out(1000);
        uint64_t requested = 0;
        uint32_t next = 0;
        fill(*ring, c.backlog, next);
        next += c.backlog;
        // Each pull is topped up first, so the backlog seen is always c.backlog.
        while (requested + 1000 < 24000) {
            ring->pullForDevice(out.data(), 1000);
            fill(*ring, 1000, next);
            next += 1000;
            requested += 1000;
        }
        const uint64_t before = ring->readCounter();
        ASSERT_EQ(ring->pullForDevice(out.data(), 1000), 1000u);
        // The read counter moves by the skipped frames as well as the 1000 delivered, so the rest
        // is the skip.
        EXPECT_EQ(ring->readCounter() - before - 1000, c.skipped) << c.backlog;
        // Values count up from 0 like the read counter, so with a backlog of 3000 the first frame
        // out is 23000 + 1080 = 24080.
        EXPECT_EQ(out[0], uint32_t(before + c.skipped)) << "the skip comes before the copy";
    }
}

TEST(AudioOutputRing, TwoThreadsLoseAndRepeatNoFrame) {
    // Trimming is off, since a skip would look like lost frames here.
    auto ring = std::make_unique<AudioFrameRing>(false);
    constexpr uint32_t kTotal = 400000;
    std::thread producer([&] {
        uint32_t next = 0;
        while (next < kTotal) {
            // next moves on only when the push succeeds, so a frame refused by a full ring is
            // offered again.
            if (ring->push(next)) {
                ++next;
            } else {
                std::this_thread::yield();
            }
        }
    });
    std::vector<uint32_t> buffer(777);
    uint32_t expected = 0;
    bool inOrder = true;
    while (expected < kTotal) {
        const uint32_t got = ring->pullForDevice(buffer.data(), uint32_t(buffer.size()));
        // The &= doesn't short-circuit, so expected advances for every frame received, even after
        // a mismatch.
        for (uint32_t i = 0; i < got; ++i) inOrder &= buffer[i] == expected++;
        if (got == 0) std::this_thread::yield();
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(ring->available(), 0u);
}

}  // namespace
}  // namespace vektest

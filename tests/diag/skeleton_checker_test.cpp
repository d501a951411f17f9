// The skeleton checker on a synthetic actor in guest memory: a root with
// three limbs of three joints each, 40 units apart along each limb.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "diag/skeleton_checker.h"
#include "input/pad_state.h"
#include "tests/support/runtime/guest_harness.h"

namespace {

constexpr uint32_t kNode = 0x300000;
constexpr uint32_t kActor = 0x300100;
constexpr uint32_t kJoints = 0x301000;
constexpr uint32_t kMatrices = 0x310000;
constexpr int kJointCount = 10;

void writeFloat(vektest::GuestHarness& h, uint32_t address, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    h.write32(address, bits);
}

// The player's list holds one actor of 10 joints at (100, 0, 0).
void buildActor(vektest::GuestHarness& h) {
    h.write32(0x4E5F60, kNode);
    for (uint32_t offset : {0x4u, 0x8u, 0x10u, 0x20u}) h.write32(0x4E5F60 + offset, 0);
    h.write32(kNode, 0);
    h.write32(kNode + 4, kActor);
    h.write32(kActor, 0xABCD);
    writeFloat(h, kActor + 0x90, 100.0f);
    h.write32(kActor + 0xB8, uint32_t(kJointCount) << 16);
    h.write32(kActor + 0xD0, kJoints);
    h.write32(kActor + 0xE0, kMatrices);
    for (int j = 0; j < kJointCount; ++j) {
        const int limb = (j - 1) / 3;  // joints 1-3, 4-6, 7-9
        const int along = (j - 1) % 3 + 1;
        const int parent = j == 0 ? 0xFF : (along == 1 ? 0 : j - 1);
        const uint32_t record = kJoints + uint32_t(j) * 224;
        writeFloat(h, record + 0x30, j == 0 ? 0.0f : 40.0f);
        h.writeBytes(record + 0xD5, &parent, 1);
        const uint32_t matrix = kMatrices + uint32_t(j) * 64;
        for (int a = 0; a < 3; ++a) writeFloat(h, matrix + uint32_t(a) * 20, 1.0f);  // identity axes
        const float direction[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (int c = 0; c < 3; ++c) {
            const float base = c == 0 ? 100.0f : 0.0f;
            writeFloat(h, matrix + 48 + uint32_t(c) * 4, j == 0 ? base : base + 40.0f * along * direction[limb][c]);
        }
        writeFloat(h, matrix + 60, 1.0f);
    }
}

// One game step: a pad read, then the frame's check.
void step(vektest::GuestHarness& h, int steps = 1) {
    for (int k = 0; k < steps; ++k) {
        padReadCount.fetch_add(1);
        SkeletonChecker::checkAll(&h.runtime());
    }
}

TEST(SkeletonChecker, AnExplodedActorBreaksOnItsThirdStepAndANotANumberToo) {
    vektest::GuestHarness harness;
    buildActor(harness);
    SkeletonChecker::enable();
    step(harness, 40);  // watched for 30 steps, then the baseline and quiet checks
    const uint64_t before = SkeletonChecker::breakCount();
    SkeletonChecker::testTrigger("explode", 5);
    step(harness, 2);
    EXPECT_EQ(SkeletonChecker::breakCount(), before);
    step(harness);
    ASSERT_EQ(SkeletonChecker::breakCount(), before + 1);
    EXPECT_EQ(SkeletonChecker::lastBreak(),
              "[skeleton] BROKEN player actor 00300100 (type 0000abcd, 10 joints): 9 bones on 3 limbs changed length at "
              "once (first: joint 0 to joint 1 is 72.0 units long, ex");  // a logged line is cut at 159 characters
    step(harness, 2);  // the rest of the trigger: quiet for 600 steps
    EXPECT_EQ(SkeletonChecker::breakCount(), before + 1);

    // A new scene: watched again from the start; then a number that is none.
    harness.write32(0x4BD860, 7);
    step(harness, 40);
    writeFloat(harness, kMatrices + 3 * 64, std::numeric_limits<float>::quiet_NaN());
    for (int k = 0; k < 100; ++k) SkeletonChecker::checkAll(&harness.runtime());  // no pad read: no step
    step(harness, 2);
    EXPECT_EQ(SkeletonChecker::breakCount(), before + 1);
    step(harness);
    ASSERT_EQ(SkeletonChecker::breakCount(), before + 2);
    EXPECT_EQ(SkeletonChecker::lastBreak(),
              "[skeleton] BROKEN player actor 00300100 (type 0000abcd, 10 joints): joint 3 has a value that is not a "
              "number or is huge (world matrix at 003100c0)");
}

}  // namespace

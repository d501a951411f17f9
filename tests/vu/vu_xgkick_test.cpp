// XGKICK: GIF tag sizes, the wrap at the end of data memory, one quadword
// every second cycle, one packet per kick, the failure on an oversized tag,
// and the hand-off into the graphics path in the caller's rounding mode.

#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>
#include <string>
#include <vector>

#include "tests/vu/vu_test_support.h"
#include "vu/vu_fp_environment.h"

namespace vektest {
namespace {

// Builds GIF tags in a plain data buffer, starts a transfer with startXgkick and moves it on with
// tick or drainPipelines until the packet is handed over. The core gathers quadwords in a staging
// buffer and delivers them only when the data of the EOP tag is complete, so a transfer that fails
// delivers nothing. Most tests receive packets in a capture vector; the last one clears it and
// takes the route through GuestMemory to its sink. The data memory of 0x4000 bytes holds 0x400
// quadwords, which is where start addresses wrap.
constexpr uint32_t kDataSize = 0x4000;

// Packs the low 64 bits of a GIF tag: NLOOP in bits 0-14, EOP in 15, FLG in 58-59 and NREG in
// 60-63. gifTag(2, true, 2, 0) gives 0x0800000000008002.
uint64_t gifTag(uint32_t nloop, bool eop, uint32_t flg, uint32_t nreg) {
    return uint64_t(nloop & 0x7FFF) | (uint64_t(eop) << 15) | (uint64_t(flg & 3) << 58) | (uint64_t(nreg & 15) << 60);
}

// The core holds raw pointers to data and captured, so neither the fixture nor the data vector's
// storage may move while a kick is in use.
struct KickFixture {
    std::unique_ptr<VuCore> vu = makeVuCore(1);
    std::vector<uint8_t> data = std::vector<uint8_t>(kDataSize);
    std::vector<std::vector<uint8_t>> captured;

    KickFixture() {
        // Every quadword carries its own index, so a packet shows where it came from.
        for (uint32_t q = 0; q < kDataSize / 16; ++q) std::memcpy(&data[q * 16 + 8], &q, 4);
        vu->dataMemory = data.data();
        vu->dataSize = kDataSize;
        vu->packetCapture = &captured;
    }
    // Writes only the low 8 bytes, so the index in bytes 8-11 of the quadword survives beside the
    // tag.
    void putTag(uint32_t quadword, uint64_t tag) { std::memcpy(&data[quadword * 16], &tag, 8); }
    uint32_t indexAt(const std::vector<uint8_t>& packet, uint32_t quadword) const {
        uint32_t index = 0;
        std::memcpy(&index, &packet[quadword * 16 + 8], 4);
        return index;
    }
};

TEST(VuXgkick, PacketsEndAtTheEopTagsDataWithEachTagSizedByItsFormat) {
    struct Tag {
        uint32_t quadword;
        uint64_t tag;
    };
    struct Case {
        const char* name;
        uint32_t start;
        std::vector<Tag> tags;
        uint32_t bytes;
    };
    // A packet is 16 bytes per tag plus its data: PACKED has nloop * nreg quadwords, REGLIST nloop
    // * nreg * 8 bytes rounded up to 16, IMAGE nloop quadwords. So 3x1 REGLIST is 16 + 32 = 48. A
    // tag without EOP is followed by the next tag right after its data, as 0x10 with one data
    // quadword leads to 0x12.
    const std::vector<Case> cases = {
        {"image", 0x10, {{0x10, gifTag(2, true, 2, 0)}}, 48},
        {"packed nloop 0 then next tag", 0x10, {{0x10, gifTag(0, false, 0, 1)}, {0x11, gifTag(1, true, 0, 1)}}, 48},
        {"reglist 3x1 rounds 24 to 32", 0x10, {{0x10, gifTag(3, true, 1, 1)}}, 48},
        {"reglist 2x1 is one quadword", 0x10, {{0x10, gifTag(2, true, 1, 1)}}, 32},
        {"nreg 0 counts 16", 0x10, {{0x10, gifTag(1, true, 0, 0)}}, 16 + 256},
        {"flg 3 sized like image", 0x10, {{0x10, gifTag(3, true, 3, 5)}}, 64},
        {"two tags, second has eop", 0x10, {{0x10, gifTag(1, false, 2, 0)}, {0x12, gifTag(1, true, 2, 0)}}, 64},
        {"eop tag without data", 0x10, {{0x10, gifTag(0, true, 0, 1)}}, 16},
        {"vi 0x400 starts at byte 0", 0x400, {{0x0, gifTag(1, true, 2, 0)}}, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KickFixture f;
        for (const Tag& t : c.tags) f.putTag(t.quadword, t.tag);
        f.putTag((c.start % 0x400) + c.bytes / 16, gifTag(5, true, 2, 0));  // after the packet: never sent
        f.vu->startXgkick(c.start);
        f.vu->drainPipelines();
        ASSERT_EQ(f.captured.size(), 1u);
        ASSERT_EQ(f.captured[0].size(), c.bytes);
        EXPECT_EQ(f.indexAt(f.captured[0], 0), c.start % 0x400);
        EXPECT_EQ(f.vu->kickActive, 0);
        EXPECT_EQ(f.vu->halted, 0);
    }
}

TEST(VuXgkick, MovesOneQuadwordEverySecondCycleAndWrapsAtTheEndOfDataMemory) {
    KickFixture f;
    f.putTag(0x3FF, gifTag(2, true, 2, 0));
    f.vu->cycle = 50;
    f.vu->startXgkick(0x3FF);
    EXPECT_EQ(f.vu->kickStartCycle, 50u);
    // The start is at cycle 50 and quadwords arrive at 51, 53 and 55, so the ticks to 52 and 54
    // add nothing.
    const uint32_t expectedStaged[] = {16, 16, 32, 32, 48};
    for (uint32_t staged : expectedStaged) {
        f.vu->tick();
        // The fifth tick completes the packet and hands it over at once, so that step is judged by
        // captured below.
        if (staged < 48) {
            EXPECT_EQ(f.vu->kickStaged, staged);
            EXPECT_TRUE(f.captured.empty());
        }
    }
    EXPECT_EQ(f.vu->cycle, 55u);
    ASSERT_EQ(f.captured.size(), 1u);
    ASSERT_EQ(f.captured[0].size(), 48u);
    EXPECT_EQ(f.indexAt(f.captured[0], 0), 0x3FFu);
    EXPECT_EQ(f.indexAt(f.captured[0], 1), 0u);  // from byte 0 of data memory
    EXPECT_EQ(f.indexAt(f.captured[0], 2), 1u);
}

TEST(VuXgkick, ATransferStraddlingTheEndWrapsByteByByte) {
    KickFixture f;
    // Memory now ends at 0x3FF8. The data quadword at 0x3FF0 gives 8 bytes before the end, and the
    // other 8 come from byte 0.
    f.vu->dataSize = kDataSize - 8;  // the last quadword runs past the end
    f.putTag(0x3FE, gifTag(1, true, 2, 0));
    f.vu->startXgkick(0x3FE);
    f.vu->drainPipelines();
    ASSERT_EQ(f.captured.size(), 1u);
    EXPECT_EQ(0, std::memcmp(f.captured[0].data() + 16, &f.data[0x3FF0], 8));
    EXPECT_EQ(0, std::memcmp(f.captured[0].data() + 24, &f.data[0], 8));
}

// The size check happens in the first tick, not in startXgkick: stderr is captured only after the
// start. The tick first moves the cycle from 7 to 8, and the code -5 is printed as the unsigned
// word 0xfffffffb.
TEST(VuXgkick, AnOversizedTagHaltsWithCodeMinusFiveAndSendsNothing) {
    KickFixture f;
    f.putTag(0x20, gifTag(32767, true, 2, 0));  // 524,272 bytes of image data
    f.vu->cycle = 7;
    f.vu->pc = 0x88;
    f.vu->startXgkick(0x20);
    testing::internal::CaptureStderr();
    f.vu->tick();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[VU1 reserved lower] cycle=8 pc=0x88 instruction=0xfffffffb\n");
    EXPECT_EQ(f.vu->halted, 1);
    EXPECT_EQ(f.vu->kickActive, 0);
    EXPECT_TRUE(f.captured.empty());
}

// Eight tags of 128 quadwords each fill the memory and lead back to the first, so no EOP is ever
// reached. Only the limit on the staged bytes ends the drain.
TEST(VuXgkick, APacketLongerThanTheStagingBufferFails) {
    KickFixture f;
    // Tags without EOP, each with 2,032 bytes of image data, over the whole memory and round again.
    for (uint32_t q = 0; q < 0x400; q += 128) f.putTag(q, gifTag(127, false, 2, 0));
    f.vu->startXgkick(0);
    testing::internal::CaptureStderr();
    f.vu->drainPipelines();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("instruction=0xfffffffb"), std::string::npos);
    EXPECT_EQ(f.vu->halted, 1);
    EXPECT_TRUE(f.captured.empty());
    EXPECT_LE(f.vu->kickStaged, VuCore::kKickStagingBytes);
}

// In both cases startXgkick returns without marking a transfer active, so later ticks have nothing
// to move.
TEST(VuXgkick, OnlyVu1WithDataMemoryStartsATransfer) {
    KickFixture f;
    auto vu0 = makeVuCore(0);
    vu0->dataMemory = f.data.data();
    vu0->dataSize = kDataSize;
    vu0->startXgkick(0);
    EXPECT_EQ(vu0->kickActive, 0);
    f.vu->dataMemory = nullptr;
    f.vu->startXgkick(0);
    EXPECT_EQ(f.vu->kickActive, 0);
}

TEST(VuXgkick, GuestMemoryReceivesThePacketInTheCallersRoundingMode) {
    KickFixture f;
    auto memory = makeGuestMemory();
    std::vector<uint8_t> delivered;
    int roundingSeen = -1;
    memory->gifPacketSink = [&](const uint8_t* bytes, uint32_t size) {
        delivered.assign(bytes, bytes + size);
        roundingSeen = std::fegetround();
    };
    // With no capture vector set, the finished packet goes to guestMemory instead.
    f.vu->packetCapture = nullptr;
    f.vu->guestMemory = memory.get();
    f.putTag(0x30, gifTag(1, true, 2, 0));
    ASSERT_EQ(std::fegetround(), FE_TONEAREST);
    {
        VuRoundingScope vuMode;
        ASSERT_EQ(std::fegetround(), FE_TOWARDZERO);
        f.vu->startXgkick(0x30);
        f.vu->drainPipelines();
        // The hand-off switches to the caller's mode for the sink alone; the VU's rounding toward
        // zero must be back afterwards, for the arithmetic that follows.
        EXPECT_EQ(std::fegetround(), FE_TOWARDZERO);
    }
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    EXPECT_EQ(roundingSeen, FE_TONEAREST);
    ASSERT_EQ(delivered.size(), 32u);
    // The packet is the tag and one data quadword, 32 bytes from quadword 0x30, which is byte
    // 0x300.
    EXPECT_EQ(0, std::memcmp(delivered.data(), &f.data[0x300], 32));
}

}  // namespace
}  // namespace vektest

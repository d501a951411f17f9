/*
 * Checks the drive's conversions between sector numbers and BCD minute, second and frame
 * locations, and the clock record, through the guest handlers. Records are exchanged in guest
 * memory at kRecord, filled with 0xAA first where a handler writes, so that a byte left untouched
 * shows up.
 */
#include <gtest/gtest.h>

#include <array>
#include <ctime>

#include "cdvd/cd_read.h"
#include "tests/cdvd/cd_test_fixture.h"

namespace vektest {
namespace {

using namespace ps2_stubs;

using CdClockTest = CdTest;

constexpr uint32_t kRecord = 0x2000;

std::array<uint8_t, 4> location(const uint8_t* bytes) { return {bytes[0], bytes[1], bytes[2], bytes[3]}; }

TEST(CdBcdTest, ConvertsEveryTwoDigitValueBothWays) {
    EXPECT_EQ(cdToBcd(0), 0x00);
    EXPECT_EQ(cdToBcd(9), 0x09);
    EXPECT_EQ(cdToBcd(10), 0x10);
    EXPECT_EQ(cdToBcd(59), 0x59);
    EXPECT_EQ(cdToBcd(99), 0x99);
    for (uint32_t v = 0; v < 100; ++v) EXPECT_EQ(cdFromBcd(cdToBcd(v)), v) << v;
}

// A second has 75 frames, and 150 is added before splitting. Sector 337,349 becomes 337,499 = 74 *
// 4500 + 59 * 75 + 74, that is 74:59:74 with each part in BCD. Going back subtracts the 150, so
// 00:00:00 gives -150.
TEST_F(CdClockTest, SectorNumbersAndLocationsConvertWithTheLeadIn) {
    const struct {
        uint32_t sector;
        std::array<uint8_t, 4> bytes;
    } table[] = {
        {0, {0x00, 0x02, 0x00, 0x00}},       // 150 sectors of lead-in are 2 seconds
        {337'349, {0x74, 0x59, 0x74, 0x00}},
        {449'849, {0x99, 0x59, 0x74, 0x00}},  // the last location of two minute digits
        {16, {0x00, 0x02, 0x16, 0x00}},
    };
    for (const auto& row : table) {
        fill(kRecord, 4, 0xAA);
        EXPECT_EQ(call(sceCdIntToPos, {row.sector, kRecord}), 1);
        EXPECT_EQ(location(at(kRecord)), row.bytes) << row.sector;
    }
    const struct {
        std::array<uint8_t, 3> bytes;
        int32_t sector;
    } back[] = {
        {{0x00, 0x02, 0x00}, 0},
        {{0x74, 0x59, 0x74}, 337'349},
        {{0x00, 0x00, 0x00}, -150},
        {{0x99, 0x59, 0x74}, 449'849},
    };
    for (const auto& row : back) {
        std::memcpy(at(kRecord), row.bytes.data(), 3);
        EXPECT_EQ(call(sceCdPosToInt, {kRecord}), row.sector);
    }
}

TEST_F(CdClockTest, RecordsThatWouldCrossTheEndOfRdramAreRefused) {
    // Only two bytes are left before RDRAM ends at 0x2000000. The location takes four, and the two
    // that would fit must stay unwritten as well.
    fill(0x1FFFFFE, 2, 0xAA);
    EXPECT_EQ(call(sceCdIntToPos, {0, 0x1FFFFFE}), 0);
    EXPECT_TRUE(allBytes(0x1FFFFFE, 2, 0xAA));
    EXPECT_EQ(call(sceCdPosToInt, {0x1FFFFFF}), -1);
    // The clock record takes eight bytes, and four are left here.
    fill(0x1FFFFFC, 4, 0xAA);
    EXPECT_EQ(call(sceCdReadClock, {0x1FFFFFC}), 0);
    EXPECT_TRUE(allBytes(0x1FFFFFC, 4, 0xAA));
}

TEST_F(CdClockTest, TheClockIsTheHostsLocalTimeInBcd) {
    fill(kRecord, 8, 0xAA);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    EXPECT_EQ(call(sceCdReadClock, {kRecord}), 1);
    const uint8_t* clock = at(kRecord);
    EXPECT_EQ(clock[0], 0);
    EXPECT_EQ(clock[4], 0);
    for (int i : {1, 2, 3, 5, 6, 7}) {
        EXPECT_LE(clock[i] & 0x0F, 9) << "byte " << i << " is not BCD";
        EXPECT_LE(clock[i] >> 4, 9) << "byte " << i << " is not BCD";
    }
    // Second 60 is allowed because std::tm can report a leap second.
    EXPECT_LT(cdFromBcd(clock[1]), 61u);
    EXPECT_LT(cdFromBcd(clock[2]), 60u);
    EXPECT_LT(cdFromBcd(clock[3]), 24u);
    EXPECT_GE(cdFromBcd(clock[6]), 1u);
    EXPECT_LE(cdFromBcd(clock[6]), 12u);
    // tm_year counts from 1900, so the year 2025 is 125 there and 25 in the record.
    EXPECT_EQ(cdFromBcd(clock[7]), static_cast<uint32_t>(local.tm_year % 100));
}

}  // namespace
}  // namespace vektest

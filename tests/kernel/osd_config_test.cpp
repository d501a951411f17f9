// The OSD configuration word and second block, and the four calls that read
// and set them.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "kernel/osd_config.h"
#include "tests/support/runtime/guest_harness.h"

namespace vektest {
namespace {

// Checks the OSD settings at two levels: first the OsdConfig object itself, then the four system
// calls that carry its word and second block through guest memory. The object takes a function
// that supplies the host's UTC offset, and the tests pass fixed ones so that results don't depend
// on the machine. The version and language in the second block come from the configuration word,
// so setting one is visible through the other.
constexpr uint32_t kWord = 0x00200000;
constexpr uint32_t kBlock = 0x00200100;

TEST(OsdConfigWord, TheFirstUseCarriesTheHostsUtcOffsetInBits21To31) {
    struct Case {
        std::optional<int32_t> minutes;
        uint32_t word;
    };
    // The offset is an 11-bit two's complement number of minutes above a fixed low part of
    // 0x00012011. 60 << 21 is 0x07800000, and -300 becomes 2048 - 300 = 0x6D4, which shifts to
    // 0xDA800000. -1024 and 1023 are the ends of the range, and an unknown offset counts as 0.
    for (const Case c : {Case{60, 0x07812011}, Case{-300, 0xDA812011}, Case{0, 0x00012011},
                         Case{std::nullopt, 0x00012011}, Case{-1024, 0x80012011}, Case{1023, 0x7FE12011}}) {
        OsdConfig config([c] { return c.minutes; });
        // 9999 merely labels the case without an offset in a failure message.
        EXPECT_EQ(config.configWord(), c.word) << c.minutes.value_or(9999);
    }
    const std::optional<int32_t> host = hostUtcOffsetMinutes();
    // The real host's offset varies by machine, so only its presence and its fit in 11 signed bits
    // are checked.
    ASSERT_TRUE(host.has_value());
    EXPECT_GE(*host, -1024);
    EXPECT_LE(*host, 1023);
}

TEST(OsdConfigWord, AStoredWordLosesScreenType3AndVersionsAbove2) {
    struct Case {
        uint32_t given, stored;
    };
    // Screen type is in bits 1 and 2, and 3 becomes 0: 0x4006 to 0x4000. Version is in bits 13 to
    // 15, and above 2 it becomes 1: 0xE000 holds 7 and turns into 0x2000. The fourth case has
    // valid fields and passes unchanged, and the last shows both corrections leaving the other
    // bits alone.
    for (const Case c : {Case{0x00004006, 0x00004000}, Case{0x0000E000, 0x00002000}, Case{0x00006000, 0x00002000},
                         Case{0x07814013, 0x07814013}, Case{0xFFFFFFFF, 0xFFFF3FF9}}) {
        int sourceCalls = 0;
        OsdConfig config([&sourceCalls] {
            ++sourceCalls;
            return std::optional<int32_t>(60);
        });
        config.setConfigWord(c.given);
        EXPECT_EQ(config.configWord(), c.stored) << std::hex << c.given;
        EXPECT_EQ(sourceCalls, 0);  // the default is never computed after a store
    }
}

TEST(OsdConfigBlock, ReadsB0B1AndTheWordsVersionAndLanguage) {
    OsdConfig config([] { return std::optional<int32_t>(0); });
    // The last two bytes are version 1 and language 1, taken from the default word 0x00012011.
    const std::array<uint8_t, 4> fresh{0, 0, 1, 1};
    EXPECT_EQ(config.secondBlock(), fresh);

    config.setSecondBlock({0x12, 0xF5, 0x07, 0xE3}, 4);  // version 7 stores as 1, language keeps 5 bits
    const std::array<uint8_t, 4> stored{0x12, 0x30, 1, 3};
    EXPECT_EQ(config.secondBlock(), stored);
    // The second argument is the number of bytes to take. With 3, the language given as 0 is
    // ignored and stays 3, and with 1 below, B1, version and language all keep their values.
    config.setSecondBlock({0x00, 0xFF, 2, 0}, 3);
    const std::array<uint8_t, 4> partial{0x00, 0x30, 2, 3};
    EXPECT_EQ(config.secondBlock(), partial);
    config.setSecondBlock({0x44, 0x70, 0, 0}, 1);
    const std::array<uint8_t, 4> first{0x44, 0x30, 2, 3};
    EXPECT_EQ(config.secondBlock(), first);
}

class OsdCallsTest : public GuestTest {
protected:
    // In the second-block calls a1 is the byte count; the word calls are made with it left at 0.
    int64_t call(void (*handler)(uint8_t*, R5900Context*, PS2Runtime*), uint32_t a0, uint32_t a1 = 0) {
        guest.ctx().gpr[kRegA0].u64[0] = a0;
        guest.ctx().gpr[kRegA1].u64[0] = a1;
        handler(guest.rdram(), &guest.ctx(), &guest.runtime());
        return guest.ctx().gpr[kRegV0].s64[0];
    }
    uint8_t byte(uint32_t address) { return guest.rdram()[address]; }
};

TEST_F(OsdCallsTest, TheWordAndTheSecondBlockTravelThroughGuestMemory) {
    guest.write32(kWord, 0x00034406);  // screen type 3, version 2, language 3
    EXPECT_EQ(call(ps2_syscalls::SetOsdConfigParam, kWord), 0);
    // Wipes the guest copy, so the value read back can come only from the stored configuration.
    guest.write32(kWord, 0);
    EXPECT_EQ(call(ps2_syscalls::GetOsdConfigParam, kWord), 0);
    EXPECT_EQ(guest.read32(kWord), 0x00034400u);

    // Guest memory is little-endian, so the bytes are 0xAB and 0xF5. B1 reads back as 0x30, as it
    // does on the object.
    guest.write32(kBlock, 0xF5AB);
    EXPECT_EQ(call(ps2_syscalls::SetOsdConfigParam2, kBlock, 2), 0);
    // The 0xEE fill shows where each read stops writing.
    std::memset(guest.rdram() + kBlock, 0xEE, 8);
    EXPECT_EQ(call(ps2_syscalls::GetOsdConfigParam2, kBlock, 2), 0);
    EXPECT_EQ(byte(kBlock + 0), 0xAB);
    EXPECT_EQ(byte(kBlock + 1), 0x30);
    EXPECT_EQ(byte(kBlock + 2), 0xEE);  // size 2 writes two bytes
    EXPECT_EQ(call(ps2_syscalls::GetOsdConfigParam2, kBlock, 9), 0);
    // In byte order this is B0 0xAB, B1 0x30, then version 2 and language 3, which were set
    // through the word call above and not through the block.
    EXPECT_EQ(guest.read32(kBlock), 0x030230ABu);
    EXPECT_EQ(byte(kBlock + 4), 0xEE);  // at most four

    guest.rdram()[kBlock] = 0x5C;
    EXPECT_EQ(call(ps2_syscalls::SetOsdConfigParam2, kBlock, 1), 0);
    EXPECT_EQ(call(ps2_syscalls::GetOsdConfigParam2, kBlock, 4), 0);
    EXPECT_EQ(guest.read32(kBlock), 0x0302305Cu);  // size 1 changes B0 only
    EXPECT_EQ(call(ps2_syscalls::GetOsdConfigParam2, kBlock, 0), 0);
}

TEST_F(OsdCallsTest, AWordWithoutHostMemoryAnswersMinusOneWithItsAddress) {
    testing::internal::CaptureStderr();
    // Four bytes from 0x01FFFFFE would end at 0x02000002, two past RDRAM. A start address inside
    // RDRAM is not enough.
    EXPECT_EQ(call(ps2_syscalls::GetOsdConfigParam, 0x01FFFFFE), -1);  // the word runs past RDRAM
    EXPECT_EQ(call(ps2_syscalls::SetOsdConfigParam, 0x01FFFFFD), -1);
    guest.ctx().gpr[kRegA0].u64[0] = kBlock;
    guest.ctx().gpr[kRegA1].u64[0] = 4;
    ps2_syscalls::GetOsdConfigParam2(nullptr, &guest.ctx(), &guest.runtime());
    EXPECT_EQ(guest.ctx().gpr[kRegV0].s64[0], -1);
    ps2_syscalls::SetOsdConfigParam2(nullptr, &guest.ctx(), &guest.runtime());
    EXPECT_EQ(guest.ctx().gpr[kRegV0].s64[0], -1);
    // The whole captured text is compared, so each failing call must print exactly one line, in
    // call order, with the address in hex without leading zeros.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "PS2 GetOsdConfigParam error: Invalid parameter address: 0x1fffffe\n"
              "PS2 SetOsdConfigParam error: Invalid parameter address: 0x1fffffd\n"
              "PS2 GetOsdConfigParam2 error: Invalid parameter address: 0x200100\n"
              "PS2 SetOsdConfigParam2 error: Invalid parameter address: 0x200100\n");
}

}  // namespace
}  // namespace vektest

// IRX images handed over from RDRAM: the name they load under and the
// requests refused before the IOP side sees them.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sif/elf_module_calls_buffer.h"
#include "tests/support/runtime/guest_harness.h"

namespace vektest {
namespace {

TEST(ModuleBuffer, ImagesWithTheSameFirstTwoKilobytesShareAName) {
    GuestHarness guest;
    uint8_t* rdram = guest.rdram();
    for (uint32_t i = 0; i < 4096; ++i) rdram[0x300000 + i] = rdram[0x310000 + i] = uint8_t(i * 7);
    rdram[0x310000 + 2048] ^= 0xFF;  // beyond the named prefix
    const std::string name = ps2_syscalls::sifModuleBufferName(rdram, 0x300000);
    EXPECT_EQ(name.rfind("iopbuf:fnv64:", 0), 0u);
    EXPECT_EQ(name.size(), 13u + 16u);
    EXPECT_EQ(ps2_syscalls::sifModuleBufferName(rdram, 0x310000), name);
    rdram[0x310000 + 2047] ^= 0xFF;
    EXPECT_NE(ps2_syscalls::sifModuleBufferName(rdram, 0x310000), name);

    // FNV-1a from the given basis over 2,048 zero bytes.
    uint64_t hash = 0x14650FB0739D0383ull;
    for (int i = 0; i < 2048; ++i) hash *= 0x100000001B3ull;
    char expected[40];
    std::snprintf(expected, sizeof(expected), "iopbuf:fnv64:%016llx", static_cast<unsigned long long>(hash));
    EXPECT_EQ(ps2_syscalls::sifModuleBufferName(rdram, 0x400000), expected);
}

TEST(ModuleBuffer, BadRequestsAnswerMinusOne) {
    GuestHarness guest;
    R5900Context& ctx = guest.ctx();
    struct Case {
        uint32_t image, length, arguments;
    };
    for (const Case c : {Case{0, 0, 0}, Case{0x300000, 65537, 0x200000}, Case{0x300000, 16, 0},
                         Case{0x300000, 16, 0x01FFFFF8}}) {
        ctx.gpr[kRegA0].u64[0] = c.image;
        ctx.gpr[kRegA1].u64[0] = c.length;
        ctx.gpr[kRegA2].u64[0] = c.arguments;
        ps2_syscalls::sceSifLoadModuleBuffer(guest.rdram(), &ctx, &guest.runtime());
        EXPECT_EQ(ctx.gpr[kRegV0].s64[0], -1) << c.length;
    }
}

}  // namespace
}  // namespace vektest

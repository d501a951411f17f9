// The SIF side's table of tracked modules and the module load by path.

#include <gtest/gtest.h>

#include <string>

#include "sif/module_calls.h"
#include "sif/module_table.h"
#include "tests/support/runtime/guest_harness.h"

namespace vektest {
namespace {

// Backslashes become slashes, letters become lower case and the ";1" ending is dropped. The ending
// ";V2" is only lowered, so it stays part of the key.
TEST(SifModuleTable, KeysAreTheCleanedPathInLowerCase) {
    EXPECT_EQ(sifModuleKey("cdrom0:\\MODULES\\PAD.IRX;1"), "cdrom0:/modules/pad.irx");
    EXPECT_EQ(sifModuleKey("HOST:/X.IRX;V2"), "host:/x.irx;v2");
}

// The second load with the same id and key raises the count from 1 to 2 instead of adding an
// entry. Recording id 5 also moves nextId to 6, past the id in use.
TEST(SifModuleTable, ALoadUnderTheSameIdAndKeyCountsAReference) {
    SifTrackedModuleTable table;
    const std::string name = "iopbuf:fnv64:0123456789abcdef";
    table.recordLoad(5, name, sifModuleKey(name));
    table.recordLoad(5, name, sifModuleKey(name));
    ASSERT_EQ(table.modules.count(5), 1u);
    EXPECT_EQ(table.modules[5].refCount, 2u);
    EXPECT_TRUE(table.modules[5].loaded);
    EXPECT_EQ(table.modules[5].path, name);
    EXPECT_EQ(table.idsByKey.at(name), 5);
    EXPECT_EQ(table.nextId, 6);
}

// The table keeps ids and keys paired one to one, so a load that changes either side of a pair has
// to undo the old link.
TEST(SifModuleTable, AnIdMovesToANewKeyAndAKeyMovesToANewId) {
    SifTrackedModuleTable table;
    table.recordLoad(3, "a.irx", "a.irx");
    table.recordLoad(3, "b.irx", "b.irx");  // id 3 now names b.irx; a.irx is unindexed
    EXPECT_EQ(table.idsByKey.count("a.irx"), 0u);
    EXPECT_EQ(table.idsByKey.at("b.irx"), 3);
    // The new key starts a new count: the result is 1, not 2, although id 3 was loaded twice.
    EXPECT_EQ(table.modules[3].refCount, 1u);

    table.recordLoad(7, "b.irx", "b.irx");  // b.irx moves to id 7; id 3 is retired
    EXPECT_EQ(table.idsByKey.at("b.irx"), 7);
    EXPECT_EQ(table.modules[3].refCount, 0u);
    EXPECT_FALSE(table.modules[3].loaded);
    EXPECT_EQ(table.nextId, 8);

    // An id of 0 and an empty key are both ignored. The two entries left are id 7 and the retired
    // id 3, which stays in the table without references.
    table.recordLoad(0, "c.irx", "c.irx");
    table.recordLoad(9, "", "");
    EXPECT_EQ(table.modules.size(), 2u);
}

TEST(SifLoadModule, BadRequestsAnswerMinusOneAndRecordNothing) {
    GuestHarness guest;
    R5900Context& ctx = guest.ctx();
    const std::string path = "cdrom0:\\MODULES\\PAD.IRX;1";
    guest.writeBytes(0x200000, path.c_str(), path.size() + 1);
    struct Case {
        uint32_t path, length, arguments;
    };
    // This test doesn't empty the shared table, so it compares sizes instead of expecting none.
    const size_t before = sifTrackedModuleTable().modules.size();
    // The last three cases have a valid path but a bad argument block: one byte over the 0x10000
    // limit, a length with a null address, and 8 bytes starting 4 bytes before the end of the 32
    // MB memory.
    for (const Case c : {Case{0, 0, 0}, Case{0x200100, 0, 0}, Case{0x200000, 0x10001, 0x300000},
                         Case{0x200000, 8, 0}, Case{0x200000, 8, 0x01FFFFFC}}) {
        ctx.gpr[kRegA0].u64[0] = c.path;
        ctx.gpr[kRegA1].u64[0] = c.length;
        ctx.gpr[kRegA2].u64[0] = c.arguments;
        SCOPED_TRACE(c.length);
        ps2_syscalls::SifLoadModule(guest.rdram(), &ctx, &guest.runtime());
        EXPECT_EQ(ctx.gpr[kRegV0].s64[0], -1);
        ps2_syscalls::SifLoadModule(guest.rdram(), &ctx, nullptr);
        EXPECT_EQ(ctx.gpr[kRegV0].s64[0], -1);
    }
    EXPECT_EQ(sifTrackedModuleTable().modules.size(), before);
}

TEST(SifLoadModule, TheArgumentBlockIsCopiedOnlyWhenItLiesWholeInGuestMemory) {
    GuestHarness guest;
    // Guest memory is little-endian, so this word is stored as the bytes 61 62 63 64, which read
    // "abcd".
    guest.write32(0x300000, 0x64636261);
    const auto copied = ps2_syscalls::copyModuleArguments(guest.rdram(), 0x300000, 4);
    ASSERT_TRUE(copied.has_value());
    EXPECT_EQ(std::string(copied->begin(), copied->end()), "abcd");
    EXPECT_TRUE(ps2_syscalls::copyModuleArguments(guest.rdram(), 0, 0).value().empty());
    // The block would end at 0x02000002, two bytes past guest memory. The next one ends exactly at
    // 0x02000000 and is accepted.
    EXPECT_FALSE(ps2_syscalls::copyModuleArguments(guest.rdram(), 0x01FFFFFE, 4).has_value());
    EXPECT_TRUE(ps2_syscalls::copyModuleArguments(guest.rdram(), 0x01FFFFFC, 4).has_value());
    EXPECT_FALSE(ps2_syscalls::copyModuleArguments(guest.rdram(), 0x300000, 0x10001).has_value());
    EXPECT_TRUE(ps2_syscalls::copyModuleArguments(guest.rdram(), 0x300000, 0x10000).has_value());
}

}  // namespace
}  // namespace vektest

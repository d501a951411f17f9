// cdvdman's exports: reads and their errors, the search, the completion
// callback and its timed follow-up, and one disc per run.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "iop/cdvdman.h"
#include "iop/memory.h"
#include "iop/thread_manager.h"
#include "tests/iop/disc_host.h"
#include "tests/iop/emulator_fixture.h"
#include "tests/iop/export_call.h"
#include "tests/support/temp_dir.h"

namespace {

using kovu::iop::detail::IopCdvdman;
using kovu::iop::detail::IopCpuContext;
using kovu::iop::detail::IopMemory;
using kovu::iop::detail::IopThreadManager;
namespace reg = kovu::iop::detail::iop_reg;

class Cdvdman : public ::testing::Test {
protected:
    Cdvdman() {
        dir.write("DATA/FILE.BIN", "file bytes");
        dir.write("README.TXT", "hello");
        host.discFiles = dir.path().string();
        // Zeroing the block makes 0x10000 to 0x2FFFF usable as a destination, because a read into
        // memory that was never written or allocated is refused.
        memory.zeroBlock(0x10000, 0x20000);
    }
    // served is kept apart from v0 because a served export can also answer 0.
    uint32_t call(uint32_t index, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
        IopCpuContext ctx = vektest::iopExportContext(a0, a1, a2, a3);
        served = cdvdman.handle(index, ctx);
        return ctx.gpr[reg::kV0];
    }
    // Export 10 takes the address of the result in a0 and of the path in a1. The result is cleared
    // first so that a failed search cannot leave an earlier find behind.
    bool search(const std::string& path) {
        memory.writeBlock(0x1000, path.c_str(), static_cast<uint32_t>(path.size() + 1));
        memory.zeroBlock(0x2000, 32);
        return call(10, 0x2000, 0x1000) == 1;
    }

    // Members are destroyed from the last to the first, so cdvdman goes while its host, memory and
    // threads still exist, and the folder goes last, after the host has closed its files.
    vektest::TempDir dir;
    vektest::DiscHost host;
    IopMemory memory;
    IopThreadManager threads{memory};
    IopCdvdman cdvdman{host, memory, threads};
    bool served = false;
};

TEST_F(Cdvdman, ExportTable) {
    struct Case {
        uint32_t index, a0, a1, v0;
    };
    memory.write32(0x3000, 0x1234);
    // Export 50 chooses its answer by a0: -9 gives 550 and -15 gives 15000, -23 gives the word at
    // the address in a1, or 0 when that address is 0, and the unknown -99 gives 0.
    const Case cases[] = {
        {5, 0, 0, 1},          {8, 0, 0, 0},         {11, 0, 0, 0},       {12, 0, 0, 20},
        {13, 0, 0, 2},         {28, 0, 0, 10},       {75, 9, 0, 1},       {50, 1, 0, 1},
        {50, 0xFFFFFFFF, 0, 1}, {50, uint32_t(-9), 0, 550}, {50, uint32_t(-15), 0, 15000},
        {50, uint32_t(-17), 0, 5000}, {50, uint32_t(-18), 0x3000, 0}, {50, uint32_t(-23), 0x3000, 0x1234},
        {50, uint32_t(-23), 0, 0}, {50, uint32_t(-99), 0, 0}, {7, 50, 0, 1}, {4, 0, 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(c.index, c.a0, c.a1), c.v0) << "export " << c.index << " a0 " << int32_t(c.a0);
        EXPECT_TRUE(served);
    }
    for (const uint32_t unserved : {3u, 9u, 14u, 76u}) {
        call(unserved);
        EXPECT_FALSE(served) << unserved;
    }
    memory.write8(0x3100, 7);
    EXPECT_EQ(call(50, uint32_t(-2), 0x3100), 7u);  // becomes the error code
    EXPECT_EQ(call(8), 7u);
    // Export 8 has already been asked for the error once; asking does not clear it, so this call
    // still stores 7.
    call(50, 2, 0x3104);
    EXPECT_EQ(memory.read32(0x3104), 7u);
    const uint32_t flag = call(50, uint32_t(-11));
    EXPECT_GT(int32_t(flag), 0);
    EXPECT_EQ(call(50, uint32_t(-11)), flag);
}

TEST_F(Cdvdman, ReadsAndTheirErrors) {
    // a0 is the first sector, a1 the number of sectors and a2 the destination.
    EXPECT_EQ(call(6, 16, 0, 0x10000), 1u);  // 0 sectors
    EXPECT_EQ(call(6, 16, 1025, 0x10000), 0u);
    EXPECT_EQ(call(8), 48u);
    EXPECT_EQ(call(6, 16, 1, 0x40000), 0u);  // never written or allocated
    // 0x1FFC00 plus one sector of 2048 bytes is 0x200400, beyond the 2 MB that end at 0x200000.
    EXPECT_EQ(call(6, 16, 1, 0x1FFC00), 0u);  // leaves RAM
    EXPECT_EQ(call(6, 16, 2, 0x10000), 1u);
    EXPECT_EQ(call(8), 0u);
    // Sectors 16 and 17 are ISO 9660 volume descriptors: CD001 follows the type byte, and type
    // 255, one sector on at 0x10800, ends the list.
    EXPECT_EQ(std::memcmp(memory.ram() + 0x10001, "CD001", 5), 0);
    EXPECT_EQ(memory.read8(0x10800), 255);
    EXPECT_EQ(call(6, 32, 1, 0x10000), 0u);  // past the 32-sector volume
    EXPECT_EQ(memory.read8(0x10000), 1);      // nothing written
}

TEST_F(Cdvdman, SearchFindsEntriesInLookupForm) {
    struct Case {
        const char* path;
        bool found;
    };
    // Letter case, the kind of slash, a doubled slash, a single dot and a lacking ;1 make no
    // difference. Two dots are not skipped as one is, or DATA/../FILE.BIN would be found as
    // DATA/FILE.BIN.
    const Case cases[] = {
        {"cdrom0:\\DATA\\FILE.BIN;1", true}, {"cdrom0:/data/file.bin", true}, {"cdrom:DATA//./File.Bin", true},
        {"DATA/FILE.BIN", true},             {"cdrom0:/DATA/../FILE.BIN", false},
        {"host:file.bin", false},            {"cdrom0:/DATA/FILE.BIN/X", false}, {"cdrom0:/NONE", false},
    };
    for (const Case& c : cases) EXPECT_EQ(search(c.path), c.found) << c.path;

    ASSERT_TRUE(search("cdrom0:\\DATA\\FILE.BIN;1"));
    // The result has the first sector at 0, the size at 4, the name at 8 and a byte at 0x18 that
    // is 0 for a file and 2 for a directory.
    EXPECT_EQ(memory.read32(0x2004), 10u);
    EXPECT_EQ(memory.readString(0x2008, 16), "FILE.BIN");
    EXPECT_EQ(memory.read8(0x2018), 0);
    ASSERT_TRUE(search("cdrom0:\\DATA"));
    EXPECT_EQ(memory.read8(0x2018), 2);
    EXPECT_EQ(memory.read32(0x2000), 21u);
    ASSERT_TRUE(search("cdrom0:"));
    EXPECT_EQ(memory.read32(0x2000), 20u);
    EXPECT_EQ(call(10, 0, 0x1000), 0u);
}

TEST_F(Cdvdman, AnImageServesReadsAndSearchesAlike) {
    // An image whose sector 16 is not a descriptor: the loose folder's
    // directories must not be searched and then read from the image.
    host.discImage = dir.write("disc.iso", std::string(40 * 2048, 'Z')).string();
    EXPECT_FALSE(search("cdrom0:\\README.TXT;1"));
    EXPECT_EQ(call(6, 20, 1, 0x10000), 1u);
    EXPECT_EQ(memory.read8(0x10000), 'Z');
    // The image has sectors 0 to 39, so the second sector asked for is missing and the whole read
    // fails.
    EXPECT_EQ(call(6, 39, 2, 0x10000), 0u);  // the image ends: no fallback to the other layout
    EXPECT_EQ(call(8), 48u);
}

TEST_F(Cdvdman, CompletionCallbackIsPendingAfterAReadOrSeek) {
    EXPECT_FALSE(cdvdman.takePendingCallback());
    EXPECT_EQ(call(37, 0x5000), 0u);
    // Export 37 returns the callback it replaces, or 0 if there was none.
    EXPECT_EQ(call(37, 0x5100), 0x5000u);
    call(6, 16, 1, 0x10000);
    auto pending = cdvdman.takePendingCallback();
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->function, 0x5100u);
    EXPECT_EQ(pending->gp, vektest::kIopExportGp);
    EXPECT_EQ(pending->argument, 1u);
    EXPECT_FALSE(cdvdman.takePendingCallback());
    call(7, 100);
    EXPECT_EQ(cdvdman.takePendingCallback()->argument, 4u);
    call(6, 16, 1025, 0x10000);  // a failed read signals nothing
    EXPECT_FALSE(cdvdman.takePendingCallback());
    call(7, 100);
    call(4, 0);  // initialise drops the callback and the completion
    EXPECT_FALSE(cdvdman.takePendingCallback());
}

TEST_F(Cdvdman, ResetClosesEveryHostFileAndForgetsTheDisc) {
    ASSERT_TRUE(search("cdrom0:\\DATA\\FILE.BIN;1"));
    // The sector comes from the search result, and reading it leaves one host file open for
    // reset() to close.
    EXPECT_EQ(call(6, memory.read32(0x2000), 1, 0x10000), 1u);
    EXPECT_EQ(std::memcmp(memory.ram() + 0x10000, "file bytes", 10), 0);
    EXPECT_EQ(host.files.size(), 1u);
    call(37, 0x5000);
    cdvdman.reset();
    EXPECT_TRUE(host.files.empty());
    // This file is added after the disc was first laid out, so it can be found only if reset()
    // dropped that layout.
    dir.write("NEW.TXT", "new");
    EXPECT_TRUE(search("NEW.TXT"));  // built again from the folder as it is now
    call(7, 1);
    EXPECT_FALSE(cdvdman.takePendingCallback());  // the callback was cleared
}

TEST(CdvdmanDispatch, TheCallbackIsQueuedOneHundredTwentyEightCyclesLater) {
    vektest::EmulatorFixture fixture;
    auto& impl = fixture.impl();
    IopCpuContext ctx;
    ctx.gpr[reg::kA0] = 0x5000;
    ctx.gpr[reg::kGp] = 0x7000;
    impl.dispatchIopImport({"cdvdman", 37, 0x101}, ctx);
    ctx.gpr[reg::kA0] = 5;
    impl.dispatchIopImport({"cdvdman", 7, 0x101}, ctx);
    // The seek does not run the callback itself but queues it under the time it is due, together
    // with the gp that the caller had.
    ASSERT_EQ(impl.timedCallbacks.size(), 1u);
    const auto& [due, callback] = *impl.timedCallbacks.begin();
    EXPECT_EQ(due, impl.now + 128);
    EXPECT_EQ(callback.function, 0x5000u);
    EXPECT_EQ(callback.gp, 0x7000u);
    EXPECT_EQ(callback.argument, 4u);
}

}  // namespace

// SIF DMA between EE and IOP memory, the IOP heap calls and the IOP reset.

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "iop/types.h"
#include "sif/calls.h"
#include "sif/handlers.h"
#include "tests/support/runtime/guest_harness.h"

namespace {

constexpr uint32_t kRecords = 0x00100000;
constexpr uint32_t kSource = 0x00110000;

class SifDmaTest : public vektest::GuestTest {
protected:
    // Places the arguments in a0-a3 and returns v0. It takes at most four, since a fifth would
    // index past kRegs, and registers without an argument keep their values from earlier calls.
    int64_t call(GuestFunction fn, std::initializer_list<uint32_t> args) {
        static constexpr int kRegs[] = {kRegA0, kRegA1, kRegA2, kRegA3};
        int i = 0;
        for (uint32_t value : args) guest.ctx().gpr[kRegs[i++]].u64[0] = value;
        fn(guest.rdram(), &guest.ctx(), &guest.runtime());
        return guest.ctx().gpr[kRegV0].s64[0];
    }
    // Writes one 16-byte transfer record: source, destination, size and a zero last word. Index 2
    // therefore lies at kRecords + 32.
    void record(int index, uint32_t source, uint32_t destination, int32_t size) {
        const uint32_t at = kRecords + uint32_t(index) * 16;
        guest.write32(at, source);
        guest.write32(at + 4, destination);
        guest.write32(at + 8, uint32_t(size));
        guest.write32(at + 12, 0);
    }
    std::string iop(uint32_t address, size_t size) {
        std::string bytes(size, '\0');
        EXPECT_TRUE(guest.runtime().iopReadMemory(address, bytes.data(), uint32_t(size)));
        return bytes;
    }
};

TEST_F(SifDmaTest, RecordsAreCopiedIntoIopMemoryAndEachCallGetsTheNextId) {
    std::memcpy(guest.rdram() + kSource, "abcdefghijklmnop", 16);
    record(0, kSource, 0x00130000, 8);
    record(1, kSource + 8, 0x00130100, 8);
    record(2, kSource, 0x00130200, 0);  // skipped
    const int64_t first = call(ps2_stubs::sceSifSetDma, {kRecords, 3});
    EXPECT_GT(first, 0);
    EXPECT_EQ(iop(0x00130000, 8), "abcdefgh");
    EXPECT_EQ(iop(0x00130100, 8), "ijklmnop");
    // The table starts at record 2, whose size is 0. Nothing is copied, yet the request is valid
    // and uses up an id.
    EXPECT_EQ(call(ps2_stubs::sceSifSetDma, {kRecords + 32, 1}), first + 1);  // only an empty record
    // The bytes have already arrived by the time the call returns, so its id reads as finished,
    // which is -1.
    EXPECT_EQ(call(ps2_stubs::sceSifDmaStat, {uint32_t(first)}), -1);
}

TEST_F(SifDmaTest, ABadRecordRefusesTheWholeRequestBeforeAnyByteMoves) {
    std::memcpy(guest.rdram() + kSource, "abcdefgh", 8);
    EXPECT_EQ(call(ps2_stubs::sceSifSetDma, {kRecords, 0}), 0);
    EXPECT_EQ(call(ps2_stubs::sceSifSetDma, {kRecords, 33}), 0);
    EXPECT_EQ(call(ps2_stubs::sceSifSetDma, {0, 1}), 0);

    // Each row breaks one limit. 0x001FFFFC + 8 ends 4 bytes past the 2 MB of IOP RAM, 0xFFFFFFFC
    // + 8 wraps round to 4, and 0x2000001 is one byte more than 32 MB.
    const struct {
        const char* name;
        uint32_t source, destination;
        int32_t size;
    } bad[] = {
        {"destination past IOP RAM", kSource, 0x001FFFFC, 8},
        {"source with bit 30", 0x40001000, 0x00140000, 8},
        {"source wrapping the address space", 0xFFFFFFFC, 0x00140000, 8},
        {"oversized", kSource, 0x00140000, 0x2000001},
    };
    for (const auto& c : bad) {
        // If records were copied as they were checked, this one would leave "abcdefgh" at
        // 0x00140000 before the bad one was reached. All records must pass before the first copy.
        record(0, kSource, 0x00140000, 8);  // a good record first
        record(1, c.source, c.destination, c.size);
        EXPECT_EQ(call(ps2_stubs::sceSifSetDma, {kRecords, 2}), 0) << c.name;
        EXPECT_EQ(iop(0x00140000, 8), std::string(8, '\0')) << c.name;
    }
    // A record table that runs out of guest memory.
    EXPECT_EQ(call(ps2_stubs::sceSifSetDma, {0x01FFFFF8, 1}), 0);
}

TEST_F(SifDmaTest, OtherDataComesFromIopMemoryIntoGuestMemory) {
    ASSERT_TRUE(guest.runtime().iopWriteMemory(0x00150000, "from the IOP", 12));
    constexpr uint32_t kRecord = 0x00160000, kDestination = 0x00170000;
    EXPECT_EQ(call(ps2_stubs::sceSifGetOtherData, {kRecord, 0x00150000, kDestination, 12}), 0);
    EXPECT_EQ(std::memcmp(guest.rdram() + kDestination, "from the IOP", 12), 0);
    // The call also notes source, destination and size in the game's receive record, at offsets
    // 16, 20 and 24.
    EXPECT_EQ(guest.read32(kRecord + 16), 0x00150000u);
    EXPECT_EQ(guest.read32(kRecord + 20), kDestination);
    EXPECT_EQ(guest.read32(kRecord + 24), 12u);

    guest.write32(kDestination + 100, 0xAAAAAAAA);
    // A size of 0 succeeds and leaves the destination as it was.
    EXPECT_EQ(call(ps2_stubs::sceSifGetOtherData, {kRecord, 0x00150000, kDestination + 100, 0}), 0);
    EXPECT_EQ(guest.read32(kDestination + 100), 0xAAAAAAAAu);
    testing::internal::CaptureStderr();
    EXPECT_EQ(call(ps2_stubs::sceSifGetOtherData, {kRecord, 0x00150000, kDestination, 0x2000001}), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "sceSifGetOtherData rejected oversized transfer size=0x2000001\n");
    // 0x001FFFFC + 12 ends 8 bytes past IOP RAM; the next line has a good source but a destination
    // with bit 30 set.
    EXPECT_EQ(call(ps2_stubs::sceSifGetOtherData, {kRecord, 0x001FFFFC, kDestination, 12}), -1);
    EXPECT_EQ(call(ps2_stubs::sceSifGetOtherData, {kRecord, 0x00150000, 0x40000000, 12}), -1);
}

TEST_F(SifDmaTest, IopHeapBlocksAndTheIopReset) {
    const int64_t block = call(ps2_stubs::sceSifAllocIopHeap, {256});
    EXPECT_GE(block, 0x120000);
    EXPECT_EQ(block % 64, 0);
    EXPECT_EQ(call(ps2_stubs::sceSifFreeIopHeap, {uint32_t(block)}), 0);
    // The first free already released the block, so a second one for the same address has to be
    // refused.
    EXPECT_EQ(call(ps2_stubs::sceSifFreeIopHeap, {uint32_t(block)}), -1);
    // The size is the second argument here, not the first as in sceSifAllocIopHeap.
    EXPECT_GE(call(ps2_stubs::sceSifAllocSysMemory, {0, 128, 0}), 0x120000);

    guest.runtime().iopLoadModule("rom0:LIBSD", nullptr, 0);
    EXPECT_TRUE(guest.runtime().iopHasRpcServer(0x80000701));
    EXPECT_EQ(call(ps2_stubs::sceSifRebootIop, {}), 1);
    // A reboot drops the loaded modules' RPC servers, so a game has to load LIBSD again before
    // calling it.
    EXPECT_FALSE(guest.runtime().iopHasRpcServer(0x80000701));
    EXPECT_EQ(call(ps2_stubs::sceSifResetIop, {}), 1);
}

}  // namespace

/*
 * Checks how guest loads and stores are routed by address to main memory, scratchpad, VU memory,
 * GS registers and hardware registers, and what each region does with every access width. Faults
 * are tested by their exact text, unmapped addresses by reading zero. Further groups cover the
 * side effects of accesses: write-one-to-clear bits, change counters for micro memory, modified
 * marks on code, and waiting while VU1 is busy. Tests that need a small, uninitialized or borrowed
 * memory build their own object; the others share a fixture with full-size RDRAM. The VU1 engine
 * table is global state, so the test that sets it also puts it back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "runtime/guest_memory.h"
#include "runtime/guest_range.h"
#include "runtime/vu1_engine_table.h"

namespace {

// The text of the runtime error an access throws.
std::string faultText(const std::function<void()>& access) {
    // Only runtime errors are turned into text; other exception types pass through and fail the
    // test. A missing fault returns a text that matches no expected message.
    try {
        access();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no fault";
}

class GuestMemoryAccess : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running on memory that was not set up.
    void SetUp() override { ASSERT_TRUE(memory.initialize(GuestMemory::kRdramSize)); }

    GuestMemory memory;
};

TEST_F(GuestMemoryAccess, InitializeAllocatesZeroedBlocksAndPublishesTheScratchpad) {
    EXPECT_EQ(memory.rdramSize(), GuestMemory::kRdramSize);
    ASSERT_NE(memory.getRDRAM(), nullptr);
    ASSERT_NE(memory.getGSMemory(), nullptr);
    ASSERT_NE(memory.getVU0Code(), nullptr);
    ASSERT_NE(memory.getVU1Data(), nullptr);
    EXPECT_EQ(guest_range::publishedScratchpad(), memory.getScratchpad());
    // The last byte of RDRAM shows that the block is both fully allocated and zeroed to its end.
    EXPECT_EQ(memory.getRDRAM()[GuestMemory::kRdramSize - 1], 0);
    EXPECT_EQ(memory.read64(0x12000070), 0x1400u);  // DISPFB1
    EXPECT_EQ(memory.read64(0x120000A0), 0x001BF27F00000000ull);  // DISPLAY2
}

TEST_F(GuestMemoryAccess, AlignmentFaultTexts) {
    // Each address is aligned for the next smaller width, such as 0x104 for a 64-bit read, so only
    // the check for the exact width can reject it. The writes spread over scratchpad, GS
    // registers, hardware registers and an RDRAM mirror, so alignment applies whatever the region.
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[&] { memory.read16(0x101); }, "Unaligned 16-bit read at address: 0x101"},
        {[&] { memory.read32(0x102); }, "Unaligned 32-bit read at address: 0x102"},
        {[&] { memory.read64(0x104); }, "Unaligned 64-bit read at address: 0x104"},
        {[&] { memory.read128(0x108); }, "Unaligned 128-bit read at address: 0x108"},
        {[&] { memory.write16(0x70000001, 1); }, "Unaligned 16-bit write at address: 0x70000001"},
        {[&] { memory.write32(0x12001002, 1); }, "Unaligned 32-bit write at address: 0x12001002"},
        {[&] { memory.write64(0x10000004, 1); }, "Unaligned 64-bit write at address: 0x10000004"},
        {[&] { memory.write128(0x20000008, GuestReg128{}); }, "Unaligned 128-bit write at address: 0x20000008"},
    };
    for (const auto& [access, text] : cases) EXPECT_EQ(faultText(access), text);
}

TEST(GuestMemoryBounds, RdramBoundsTextsIncludingByteAccesses) {
    GuestMemory small;
    // With only 0x10000 bytes, the first offset past the end is easy to reach through every
    // mirror. The messages must show the address as the guest used it, 0x80010000, and not the
    // offset 0x10000.
    ASSERT_TRUE(small.initialize(0x10000));
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[&] { small.read8(0x10000); }, "read8 rdram out-of-bounds at address: 0x10000"},
        {[&] { small.read32(0x2000FFFC + 4); }, "read32 rdram out-of-bounds at address: 0x20010000"},
        {[&] { small.read128(0x80010000); }, "read128 rdram out-of-bounds at address: 0x80010000"},
        {[&] { small.write8(0x10000, 1); }, "write8 rdram out-of-bounds at address: 0x10000"},
        {[&] { small.write64(0xA0010000, 1); }, "write64 rdram out-of-bounds at address: 0xa0010000"},
    };
    for (const auto& [access, text] : cases) EXPECT_EQ(faultText(access), text);
    // The last whole word is still in bounds, and reading it through the 0x20000000 mirror finds
    // the same storage.
    EXPECT_NO_THROW(small.write32(0xFFFC, 7));
    EXPECT_EQ(small.read32(0x2000FFFC), 7u);
}

TEST(GuestMemoryBounds, CheckBoundsUsesTheWholeSum) {
    // An access that ends exactly at the limit is allowed: 0x3FF0 + 16 is 0x4000.
    EXPECT_NO_THROW(GuestMemory::checkBounds(0x3FF0, 16, 0x4000, "read128 scratchpad", 0x70003FF0));
    try {
        // In 32 bits this sum would wrap to 0xF and look in bounds, so it must be formed in a
        // wider type.
        GuestMemory::checkBounds(0xFFFFFFFFull, 16, 0x4000, "read128 scratchpad", 0x70003FF0);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "read128 scratchpad out-of-bounds at address: 0x70003ff0");
    }
}

TEST(GuestMemoryBounds, AccessesBeforeInitializeFaultInsteadOfTouchingNullBlocks) {
    GuestMemory empty;
    EXPECT_THROW(empty.read32(0x100), std::runtime_error);
    EXPECT_THROW(empty.write8(0x70000000, 1), std::runtime_error);
    EXPECT_EQ(empty.read32(0x11000000), 0u);  // no VU block: unmapped
}

TEST_F(GuestMemoryAccess, RdramScratchpadAndTheirMirrorsShareStorage) {
    // Bytes are little-endian, so of 0x11223344 the byte at offset 3 is 0x11 and the half word at
    // offset 2 is 0x1122.
    memory.write32(0x20100000, 0x11223344);
    EXPECT_EQ(memory.read32(0x80100000), 0x11223344u);
    EXPECT_EQ(memory.read8(0xA0100003), 0x11);
    EXPECT_EQ(memory.read16(0x00100002), 0x1122);
    GuestReg128 value{};
    for (int i = 0; i < 16; ++i) value.u8[i] = static_cast<uint8_t>(i + 1);
    // 0xF0003FF0 mirrors 0x70003FF0, the last 16 bytes of the scratchpad.
    memory.write128(0xF0003FF0, value);
    EXPECT_EQ(std::memcmp(memory.getScratchpad() + 0x3FF0, value.u8, 16), 0);
    EXPECT_EQ(memory.read128(0x70003FF0).u64[1], value.u64[1]);
    memory.write64(0x70000008, 0x0102030405060708ull);
    EXPECT_EQ(memory.read64(0xF0000008), 0x0102030405060708ull);
}

TEST_F(GuestMemoryAccess, UnmappedAddressesReadZeroAndDropWrites) {
    memory.write32(0x1FC00000, 5);
    EXPECT_EQ(memory.read32(0x1FC00000), 0u);
    EXPECT_EQ(memory.read32(0x14000000), 0u);
    EXPECT_EQ(memory.read128(0x10003000).u64[0], 0u);  // 128-bit register reads are 0
}

TEST_F(GuestMemoryAccess, GsPrivilegedRegisterHalvesAndWidths) {
    // Only the high half is non-zero, so a 32-bit read at +4 proves the half is selected, while
    // the narrower reads at the same address must still give 0.
    memory.gsPrivileged.store(kGsCsr, 0xAABBCCDD00000000ull);
    EXPECT_EQ(memory.read32(0x12001004), 0xAABBCCDDu);
    EXPECT_EQ(memory.read16(0x12001004), 0u);
    EXPECT_EQ(memory.read8(0x12001004), 0u);
    EXPECT_EQ(memory.read64(0x12001008), 0u);  // 64-bit needs a register's exact address
    EXPECT_EQ(memory.read32(0x12000008), 0u);  // between registers

    memory.write32(0x12000084, 0x12345678);  // DISPLAY1 high half
    EXPECT_EQ(memory.read64(0x12000080), 0x1234567800000000ull);
    memory.write64(0x12000090, 0x55);  // DISPFB2
    EXPECT_EQ(memory.gsPrivileged.load(kGsDispfb2), 0x55u);
    memory.write16(0x12000090, 0xFFFF);  // 16-bit writes change nothing
    memory.write128(0x12000000, GuestReg128{});
    EXPECT_EQ(memory.gsPrivileged.load(kGsDispfb2), 0x55u);
}

// Bits 0 and 1 of CSR are cleared by writing 1 and kept by writing 0; the other low bits take the
// written value. Writing 3 over all ones therefore leaves a low half of 0, and the high half stays
// because the write is 32 bits wide.
TEST_F(GuestMemoryAccess, CsrLowHalfWriteClearsBitsZeroAndOneAndTakesTheRest) {
    memory.gsPrivileged.store(kGsCsr, 0x00000007FFFFFFFFull);
    memory.write32(0x12001000, 3);
    EXPECT_EQ(memory.gsPrivileged.load(kGsCsr), 0x0000000700000000ull);

    memory.gsPrivileged.store(kGsCsr, 0x3);
    // 0x2005 clears bit 0, keeps bit 1 and stores the remaining 0x2004, which together make
    // 0x2006.
    memory.write32(0x12001000, 0x2005);  // bit 1 written as 0: kept
    EXPECT_EQ(memory.gsPrivileged.load(kGsCsr), 0x2006u);

    memory.gsPrivileged.store(kGsCsr, 0x3);
    // A 64-bit write applies the same rule to the low half and replaces the high half with 1.
    memory.write64(0x12001000, 0x100000001ull);
    EXPECT_EQ(memory.gsPrivileged.load(kGsCsr), 0x100000002ull);

    memory.write32(0x12001004, 0xFF);  // high half replaced, low half kept
    EXPECT_EQ(memory.gsPrivileged.load(kGsCsr), 0xFF00000002ull);

    // Host-side changes replace bits plainly: 1s in bits 0-1 set them.
    memory.gsPrivileged.writeMasked(kGsCsr, 0x2001, 0x2003);
    EXPECT_EQ(memory.gsPrivileged.load(kGsCsr), 0xFF00002001ull);
}

TEST_F(GuestMemoryAccess, CsrWriteOneToClearLosesNoConcurrentChange) {
    // A setter raises bit 0 the way the GS front end does and waits for the
    // guest to acknowledge it; the guest clears it by writing 1; a third thread
    // keeps replacing the high half. Every raise must be cleared exactly once.
    constexpr int kRounds = 20000;
    std::atomic<bool> setterDone{false};
    std::atomic<bool> stop{false};
    // Needs no atomic, since only the main thread touches it.
    int clears = 0;
    std::thread setter([&] {
        for (int i = 0; i < kRounds; ++i) {
            memory.gsPrivileged.words[kGsCsr].fetch_or(1);
            while (memory.gsPrivileged.load(kGsCsr) & 1) std::this_thread::yield();
        }
        setterDone = true;
    });
    // Puts pressure on the register update. If a high-half write read the whole word and stored it
    // back in separate steps, it could wipe out a fresh raise, giving too few clears, or bring
    // back a cleared bit, giving too many.
    std::thread highWriter([&] {
        uint32_t value = 0;
        while (!stop) memory.write32(0x12001004, ++value);
    });
    // The setter reports done only after seeing its last raise cleared, so this loop cannot end
    // with one outstanding.
    while (!setterDone) {
        if (memory.read32(0x12001000) & 1) {
            memory.write32(0x12001000, 1);
            ++clears;
        }
    }
    // The flag must be set before joining, or the high-half writer would loop forever.
    stop = true;
    setter.join();
    highWriter.join();
    EXPECT_EQ(clears, kRounds);
}

// The byte offset selects the bits to replace: offset 2 changes the upper half of 0x11112222, and
// offset 1, here through the 0xB0000000 mirror, changes only bits 8 to 15.
TEST_F(GuestMemoryAccess, HardwareRegisterByteAndHalfWritesMergeIntoTheWord) {
    memory.write32(0x10003000, 0x11112222);
    memory.write16(0x10003002, 0xABCD);
    EXPECT_EQ(memory.read32(0x10003000), 0xABCD2222u);
    memory.write8(0xB0003001, 0x55);
    EXPECT_EQ(memory.read32(0x10003000), 0xABCD5522u);
    EXPECT_EQ(memory.read8(0x10003003), 0xAB);
    EXPECT_EQ(memory.read16(0x10003002), 0xABCD);
    memory.write8(0x10003105, 0x7F);  // an absent register counts as 0
    EXPECT_EQ(memory.ioRegisters.at(0x10003104), 0x7F00u);
}

TEST_F(GuestMemoryAccess, Read64OfRegistersDependsOnTheAddressForm) {
    // This flag lives outside the register map and appears as bit 1 of GIF_STAT, which lets the
    // two read paths be told apart.
    memory.path3Masked = 1;
    memory.write64(0x10003050, 0x0000000200000001ull);  // two 32-bit writes
    EXPECT_EQ(memory.ioRegisters.at(0x10003050), 1u);
    EXPECT_EQ(memory.ioRegisters.at(0x10003054), 2u);
    // The untranslated window reads the stored words; GIF_STAT was never stored.
    EXPECT_EQ(memory.read64(0x10003020), 0u);
    // Any other form reads through the register rules: GIF_STAT shows M3P.
    EXPECT_EQ(memory.read64(0xB0003020) & 0xFFFFFFFF, 2u);
}

TEST_F(GuestMemoryAccess, Write128ToARegisterIsFourWordWrites) {
    GuestReg128 value{};
    value.u32[0] = 1;
    value.u32[1] = 2;
    value.u32[2] = 3;
    value.u32[3] = 4;
    memory.write128(0x10003100, value);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(memory.ioRegisters.at(0x10003100 + i * 4), i + 1);
}

TEST_F(GuestMemoryAccess, VuWindowEdges) {
    memory.getVU0Code()[0xFFC] = 0x78;
    EXPECT_EQ(memory.read32(0x11000FFC), 0x78u);
    EXPECT_EQ(memory.read32(0x11001000), 0u);  // between the windows
    // The whole access has to fit: 8 bytes from 0xFFC run past the 0x1000-byte window, so no
    // memory is returned, although the first 4 bytes lie inside.
    EXPECT_EQ(memory.vuWindow(0x11000FFC, 8).memory, nullptr);
    VuWindow last = memory.vuWindow(0x1100FFF8, 8);
    EXPECT_EQ(last.memory, memory.getVU1Data());
    // The VU1 data window begins at 0x1100C000, so the offset is 0x1100FFF8 - 0x1100C000 = 0x3FF8,
    // the last 8 bytes.
    EXPECT_EQ(last.offset, 0x3FF8u);
    EXPECT_EQ(last.size, GuestMemory::kVu1MemorySize);
    EXPECT_EQ(memory.vuWindow(0x11004000, 4).memory, memory.getVU0Data());
    EXPECT_EQ(memory.vuWindow(0x11008000, 4).kind, VuMemoryKind::Vu1Micro);
}

TEST_F(GuestMemoryAccess, MicroMemoryWritesRaiseTheirChangeCounters) {
    const uint64_t vu0 = memory.vu0MicroGeneration;
    const uint64_t vu1 = memory.vu1MicroGeneration;
    memory.write32(0x11000010, 1);
    // One write raises the counter once, whatever its width.
    memory.write64(0x1100BFF8, 2);
    memory.write32(0x1100C000, 3);  // data memory: no change counter
    memory.write32(0x11004000, 4);
    EXPECT_EQ(memory.vu0MicroGeneration, vu0 + 1);
    EXPECT_EQ(memory.vu1MicroGeneration, vu1 + 1);
    EXPECT_EQ(memory.getVU1Code()[0x3FF8], 2);
}

// The static arrays stand for memory owned by an engine. GuestMemory has to clear and use them but
// leave them alive when it is destroyed, since they were not allocated by it.
TEST(GuestMemoryVu1Engine, BorrowedVu1MemoryIsUsedZeroedAndNotFreed) {
    static uint8_t micro[GuestMemory::kVu1MemorySize];
    static uint8_t data[GuestMemory::kVu1MemorySize];
    // A non-zero fill makes the later check of micro[100] prove that initialize cleared the array.
    std::memset(micro, 0xEE, sizeof(micro));
    Vu1EngineTable table;
    table.microMemory = micro;
    table.dataMemory = data;
    setVu1EngineTable(table);
    {
        GuestMemory memory;
        ASSERT_TRUE(memory.initialize(0x1000));
        EXPECT_TRUE(memory.vu1MemoryBorrowed);
        EXPECT_EQ(memory.getVU1Code(), micro);
        EXPECT_EQ(micro[100], 0);
        memory.write32(0x1100C010, 9);
        EXPECT_EQ(data[0x10], 9);
    }
    // Resets the global table, so that the next object, and later tests in the same process,
    // allocate their own VU1 memory.
    setVu1EngineTable(Vu1EngineTable{});
    GuestMemory owned;
    ASSERT_TRUE(owned.initialize(0x1000));
    EXPECT_FALSE(owned.vu1MemoryBorrowed);
    EXPECT_NE(owned.getVU1Code(), micro);
}

// Runs fn on a new thread, marked as running EE code when marked is true,
// while VU1 is busy. Answers whether fn was still blocked after a short grace
// period (expectBlocked), or whether it finished while VU1 stayed busy,
// waiting for that with a generous bound so a loaded machine cannot fail it.
bool blockedWhileVu1Busy(GuestMemory& memory, bool marked, bool expectBlocked, const std::function<void()>& fn) {
    // Set before the thread starts, so fn cannot slip through while VU1 still looks idle.
    memory.vu1Busy = 1;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // Runs inside the worker because the mark belongs to the calling thread.
        if (marked) GuestMemory::markEeThread();
        fn();
        done = true;
    });
    if (expectBlocked) {
        // A slow machine can only make fn look blocked for longer, so this short wait may miss an
        // error but does not produce a false failure.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } else {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Sampled before the release below; afterwards even a blocked fn may finish and the answer
    // would be lost.
    const bool blocked = !done;
    // Must come before join, which would otherwise wait forever for a worker that is still
    // blocked.
    memory.vu1Busy = 0;  // released by this second thread
    worker.join();
    return blocked;
}

// The expectation passed on only selects how long to wait; the result is still what was observed.
bool staysBlockedWhileVu1Busy(GuestMemory& memory, bool marked, const std::function<void()>& fn) {
    return blockedWhileVu1Busy(memory, marked, true, fn);
}
bool finishesWhileVu1Busy(GuestMemory& memory, bool marked, const std::function<void()>& fn) {
    return !blockedWhileVu1Busy(memory, marked, false, fn);
}

// Waiting depends on both the thread and the address. The same write to 0x10005000 blocks when
// marked and finishes when unmarked, while a marked thread passes freely at 0x10004000 and in VU0
// data memory.
TEST_F(GuestMemoryAccess, OnlyTheEeThreadWaitsForVu1) {
    GuestReg128 value{};
    EXPECT_TRUE(staysBlockedWhileVu1Busy(memory, true, [&] { memory.write128(0x10005000, value); }));
    EXPECT_TRUE(staysBlockedWhileVu1Busy(memory, true, [&] { memory.read32(0x1100C000); }));
    EXPECT_TRUE(staysBlockedWhileVu1Busy(memory, true, [&] { memory.writeIORegister(0x10003C30, 1); }));
    EXPECT_TRUE(finishesWhileVu1Busy(memory, false, [&] { memory.write128(0x10005000, value); }));
    EXPECT_TRUE(finishesWhileVu1Busy(memory, true, [&] { memory.write128(0x10004000, value); }));
    EXPECT_TRUE(finishesWhileVu1Busy(memory, true, [&] { memory.read32(0x11004000); }));
    // Exempt registers: GIF_MODE, the timers, the VIF1 and GIF channels, DMA control.
    for (uint32_t exempt : {0x10003010u, 0x10000010u, 0x10009010u, 0x1000A000u, 0x1000E010u}) {
        EXPECT_TRUE(finishesWhileVu1Busy(memory, true, [&] { memory.writeIORegister(exempt, 0); }))
            << std::hex << exempt;
    }
    // Reads wait too, and this channel is not covered by the exemption for its neighbour at
    // 0x10009000.
    EXPECT_TRUE(staysBlockedWhileVu1Busy(memory, true, [&] { memory.readIORegister(0x10008000); }));
}

// Regions are half-open, and marking works in 32-bit words. Console output is captured because it
// shows exactly which words were marked and that a repeated registration is ignored.
TEST_F(GuestMemoryAccess, CodeRegionsAndModifiedBits) {
    testing::internal::CaptureStdout();
    memory.registerCodeRegion(0x100000, 0x100100);
    memory.registerCodeRegion(0x100000, 0x100100);
    const std::string registered = testing::internal::GetCapturedStdout();
    EXPECT_EQ(registered, "Registered code region: 100000 - 100100\n");

    testing::internal::CaptureStderr();
    memory.registerCodeRegion(0x200000, 0x200000);
    // One byte more than the 32 MB of RDRAM, hence oversized and not merely invalid.
    memory.registerCodeRegion(0x0, 0x2000001);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Ignoring invalid code region: start=0x200000 end=0x200000\n"
              "Ignoring oversized code region: start=0x0 end=0x2000001\n");

    EXPECT_TRUE(memory.isCodeAddress(0x100000));
    EXPECT_TRUE(memory.isCodeAddress(0x1000FF));
    EXPECT_FALSE(memory.isCodeAddress(0x100100));

    memory.write8(0x100010, 1);  // byte writes do not mark code
    memory.write16(0x100010, 1);
    EXPECT_FALSE(memory.isCodeModified(0x100000, 0x100));

    testing::internal::CaptureStdout();
    // The 8 bytes cover the last two words of the region, so two lines are printed.
    memory.write64(0x1000F8, 1);
    memory.registerCodeRegion(0x300004, 0x300008);
    memory.write128(0x300000, GuestReg128{});  // straddles both ends: one word
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Marked code at 1000f8 as modified\nMarked code at 1000fc as modified\n"
              "Registered code region: 300004 - 300008\nMarked code at 300004 as modified\n");
    EXPECT_TRUE(memory.isCodeModified(0x1000FC, 4));
    // This range stops right before the first marked word, so it must not report the change next
    // to it.
    EXPECT_FALSE(memory.isCodeModified(0x100000, 0xF8));
    EXPECT_TRUE(memory.isCodeModified(0x300000, 16));
    // One clear spans both regions, including the gap between them.
    memory.clearCodeModified(0x0, 0x400000);
    EXPECT_FALSE(memory.isCodeModified(0x100000, 0x100));
    EXPECT_FALSE(memory.isCodeModified(0x300000, 16));
    // Calls the marking step directly with ranges that touch no region; any printed line would
    // mean an edge is off by one or a sum wrapped unnoticed.
    testing::internal::CaptureStdout();
    memory.noteCodeWrite(0x1000FC, 0);
    memory.noteCodeWrite(0xFFFFFFF0, 0x20);  // wraps past 4 GB: no region
    memory.noteCodeWrite(0xFFFF0, 0x10);     // ends where the first region starts
    memory.noteCodeWrite(0x200000, 0x10);    // between the two regions
    memory.noteCodeWrite(0x300008, 4);       // starts where the last one ends
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(GuestMemoryAccess, PendingInterruptsAreTakenOnce) {
    memory.addPendingInterrupt(2);
    memory.addPendingInterrupt(1);
    // Interrupts come back in the order they were added, not sorted, and taking them empties the
    // list.
    EXPECT_EQ(memory.takePendingInterrupts(), (std::vector<uint32_t>{2, 1}));
    EXPECT_TRUE(memory.takePendingInterrupts().empty());
}

}  // namespace

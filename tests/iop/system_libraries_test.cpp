// sysmem, heaplib, stdio, loadcore and ioman: their export tables over one
// IOP allocator, the log lines of the console exports, export tables found by
// version, and device drivers added and removed with their operations.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iop/export_registry.h"
#include "iop/guest_executor.h"
#include "iop/heaplib.h"
#include "iop/ioman.h"
#include "iop/loadcore.h"
#include "iop/memory.h"
#include "iop/iop_stdio.h"
#include "iop/sysmem.h"
#include "tests/iop/fake_iop_host.h"
#include "tests/iop/export_call.h"

namespace {

using namespace kovu::iop::detail;
namespace reg = kovu::iop::detail::iop_reg;

// Records nested calls and answers a set result.
struct RecordingExecutor : IopGuestExecutor {
    // One nested call as a library made it. The arguments a1 to a3 are dropped, so a test can
    // check only the entry, a0 and gp.
    struct Call {
        uint32_t entry, a0, gp;
    };
    std::vector<Call> calls;
    // Every nested call returns this until a test changes it; a negative value makes a device's
    // add operation fail.
    uint32_t answer = 0;
    uint32_t callFunctionDefault(uint32_t entry, uint32_t a0, uint32_t, uint32_t, uint32_t, uint32_t gp) override {
        calls.push_back({entry, a0, gp});
        return answer;
    }
    // Forwards to the plain call and ignores the budget, so a library leaves the same record
    // whichever of the two it uses.
    uint32_t callFunctionBudget(uint32_t entry, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t gp,
                                uint64_t) override {
        return callFunctionDefault(entry, a0, a1, a2, a3, gp);
    }
};

class SystemLibraries : public ::testing::Test {
protected:
    // Runs one export on a fresh register context, so nothing carries over between calls, and
    // gives back v0. Whether the index was served goes to the served field, which the next call
    // overwrites.
    template <typename Library>
    uint32_t call(Library& library, uint32_t index, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0) {
        IopCpuContext ctx = vektest::iopExportContext(a0, a1, a2);
        served = library.handle(index, ctx);
        return ctx.gpr[reg::kV0];
    }
    // The same as call(), apart from the executor that ioman's handle takes for running device
    // operations.
    uint32_t callIoman(uint32_t index, uint32_t a0) {
        IopCpuContext ctx = vektest::iopExportContext(a0);
        served = ioman.handle(index, ctx, executor);
        return ctx.gpr[reg::kV0];
    }
    void putString(uint32_t at, const std::string& text) {
        // The added one copies the terminating zero that c_str() provides.
        memory.writeBlock(at, text.c_str(), static_cast<uint32_t>(text.size() + 1));
    }
    // An export table: magic, version at +8, name at +12, functions from +20.
    void putTable(uint32_t at, uint16_t version, const std::string& name) {
        // Zeroing first pads a short name and leaves zero words after the single function. The
        // name has eight bytes, +12 to +19; a longer one would be overwritten by the function word
        // at +20.
        memory.zeroBlock(at, 32);
        memory.write32(at, 0x41C00000);
        memory.write16(at + 8, version);
        memory.writeBlock(at + 12, name.data(), static_cast<uint32_t>(name.size()));
        memory.write32(at + 20, 0x123400);
    }

    // Members are built in this order, so host, memory and registry must stand before the
    // libraries that receive them. All the libraries work on the one memory.
    vektest::FakeIopHost host;
    IopMemory memory;
    IopSysmem sysmem{host, memory};
    IopHeaplib heaplib{memory};
    IopStdio stdio{host, memory};
    IopExportRegistry registry{memory};
    IopLoadcore loadcore{memory, registry};
    IopIoman ioman{memory};
    RecordingExecutor executor;
    bool served = false;
};

TEST_F(SystemLibraries, SysmemTable) {
    // Read before the first allocation, because export 7 is compared with it while the memory is
    // still untouched.
    const uint32_t largest = memory.largestFreeBlock();
    EXPECT_EQ(call(sysmem, 6), 0x200000u);
    EXPECT_EQ(call(sysmem, 7), largest);
    // Here a0 = 2 asks for the exact address in a2, and a1 is the size. A repeat of the call gets
    // 0 because the range is in use.
    EXPECT_EQ(call(sysmem, 4, 2, 100, 0x150000), 0x150000u);  // fixed address
    EXPECT_EQ(call(sysmem, 4, 2, 100, 0x150000), 0u);         // taken
    // With a0 = 0 the allocator picks the place. The 40 bytes asked for are rounded up to 48, the
    // next multiple of 16, which export 10 reports below.
    const uint32_t block = call(sysmem, 4, 0, 40);
    EXPECT_NE(block, 0u);
    EXPECT_EQ(block % 16, 0u);
    // An address inside the block, here 10 bytes in, is enough for exports 9 and 10 to find it.
    EXPECT_EQ(call(sysmem, 9, block + 10), block);
    EXPECT_EQ(call(sysmem, 10, block + 10), 48u);
    EXPECT_EQ(call(sysmem, 5, block), 0u);
    // Once freed, the block is unknown: a second free and the size query answer -1, the start
    // query answers 0.
    EXPECT_EQ(call(sysmem, 5, block), 0xFFFFFFFFu);
    EXPECT_EQ(call(sysmem, 9, block), 0u);
    EXPECT_EQ(call(sysmem, 10, block), 0xFFFFFFFFu);
    EXPECT_EQ(call(sysmem, 15), 0u);
    putString(0x1000, "kernel %d");
    // The answer is the length of the text, 9 characters, and %d reaches the log unformatted.
    EXPECT_EQ(call(sysmem, 14, 0x1000), 9u);
    ASSERT_FALSE(host.logs.empty());
    EXPECT_EQ(host.logs.back().text, "[IOP Kprintf] kernel %d");
    for (const uint32_t unserved : {3u, 11u, 12u, 13u, 16u}) {
        // An index outside the table must show in two ways: v0 reads 0xDEAD and handle() answers
        // false.
        EXPECT_EQ(call(sysmem, unserved), 0xDEADu);
        EXPECT_FALSE(served) << unserved;
    }
}

TEST_F(SystemLibraries, HeapsShareTheOneAllocator) {
    const uint32_t heapA = call(heaplib, 4);
    const uint32_t heapB = call(heaplib, 4);
    ASSERT_NE(heapA, 0u);
    ASSERT_NE(heapB, 0u);
    // Taken after both heaps exist, so the fall of 0x200 further down comes from the two blocks of
    // 0x100 alone.
    const uint32_t before = call(heaplib, 8);
    const uint32_t blockA = call(heaplib, 6, heapA, 0x100);
    const uint32_t blockB = call(heaplib, 6, heapB, 0x100);
    // Either block may lie lower in memory, so both orders count as not overlapping.
    EXPECT_TRUE(blockA + 0x100 <= blockB || blockB + 0x100 <= blockA);
    EXPECT_EQ(call(heaplib, 8), before - 0x200);
    EXPECT_EQ(call(heaplib, 15, blockA), 0x100u);
    EXPECT_EQ(call(heaplib, 7, heapA, blockA), 0u);
    EXPECT_EQ(call(heaplib, 7, heapA, blockA), 0xFFFFFFFFu);
    EXPECT_EQ(call(heaplib, 5, heapB), 0u);  // frees only the handle
    // Block B outlives its heap: its size can still be read after heap B was deleted.
    EXPECT_EQ(call(heaplib, 15, blockB), 0x100u);
    EXPECT_EQ(call(heaplib, 11), 0u);
    for (const uint32_t unserved : {9u, 10u, 12u, 13u, 14u}) {
        call(heaplib, unserved);
        EXPECT_FALSE(served) << unserved;
    }
}

TEST_F(SystemLibraries, StdioLogsTextAsItStands) {
    putString(0x1000, "value %d\n");
    // Longer than the 2048 characters that printf and puts take from a string, so the cut can be
    // seen.
    std::string longText(3000, 'x');
    putString(0x2000, longText);
    struct Case {
        uint32_t index, a0, a1, v0;
        const char* line;  // null: no output
    };
    // "value %d\n" has 9 characters, so the printf rows expect 9 and puts one more, 10. The long
    // text gives 2048 and 2049 in the same way. Exports 9 and 14 take the text from a1, the others
    // from a0. Export 6 keeps the low byte of 0x141, which is 0x41 or 'A', and export 11 turns
    // 0x1FF into 0xFF.
    const Case cases[] = {
        {4, 0x1000, 0, 9, "[IOP printf] value %d\n"},
        {4, 0x2000, 0, 2048, nullptr},
        {7, 0x2000, 0, 2049, nullptr},
        {6, 0x141, 0, 0x41, "[IOP putchar] A"},
        {7, 0x1000, 0, 10, "[IOP puts] value %d\n"},
        {9, 3, 0x1000, 9, "[IOP fdprintf] value %d\n"},
        {12, 0x1000, 0, 9, "[IOP fdputs] value %d\n"},
        {14, 3, 0x1000, 9, "[IOP vfdprintf] value %d\n"},
        {5, 0, 0, 0xFFFFFFFF, nullptr},
        {10, 0, 0, 0xFFFFFFFF, nullptr},
        {8, 0, 0, 0, nullptr},
        {13, 0, 0, 0, nullptr},
        {11, 0x1FF, 0, 0xFF, nullptr},
    };
    for (const Case& c : cases) {
        host.logs.clear();
        EXPECT_EQ(call(stdio, c.index, c.a0, c.a1), c.v0) << c.index;
        // A null line skips the log check altogether. The long printf row does log; its text is
        // compared after the loop.
        if (c.line) {
            ASSERT_EQ(host.logs.size(), 1u) << c.index;
            EXPECT_EQ(host.logs[0].text, c.line);
        }
    }
    host.logs.clear();
    call(stdio, 4, 0x2000);
    EXPECT_EQ(host.logs.at(0).text, "[IOP printf] " + longText.substr(0, 2048));
    call(stdio, 15);
    EXPECT_FALSE(served);
}

TEST_F(SystemLibraries, LoadcoreRegistersAndFindsTablesByMajorVersion) {
    // Major version 1 and minor version 2, held in the high and the low byte.
    putTable(0x4000, 0x0102, "mylib");
    EXPECT_EQ(call(loadcore, 6, 0x4000), 0u);
    EXPECT_EQ(call(loadcore, 10, 0x4100), 0xFFFFFFFFu);  // no table there
    // A library descriptor: version at +8, name at +12.
    for (const auto& [version, found] : std::vector<std::pair<uint16_t, bool>>{
             {0x0101, true}, {0x0103, true}, {0x0201, false}}) {
        // Only the major byte has to agree with the table's 0x0102, so 0x0101 and 0x0103 find it
        // and 0x0201 does not. A hit answers the address of the function list, 0x4000 + 20, and
        // not that of the table.
        memory.zeroBlock(0x5000, 32);
        memory.write16(0x5008, version);
        memory.writeBlock(0x500C, "mylib", 5);
        EXPECT_EQ(call(loadcore, 11, 0x5000), found ? 0x4000u + 20 : 0u) << version;
    }
    EXPECT_EQ(call(loadcore, 11, 0), 0u);
    // The name field would run from 0x1FFFFC to 0x200004, past the end of the 0x200000 bytes of
    // memory.
    EXPECT_EQ(call(loadcore, 11, 0x1FFFF0), 0u);
    // 0xFFF9 lacks bits 1 and 2. The call must set them and keep the high byte; storing 0xFF
    // outright would leave 0x00FF.
    memory.write16(0x400A, 0xFFF9);
    EXPECT_EQ(call(loadcore, 27, 0x4000, 0xFF), 0u);
    EXPECT_EQ(memory.read16(0x400A), 0xFFFFu);
    // Two different errors: -214 for a null table address, -213 for an address that holds no
    // table.
    EXPECT_EQ(call(loadcore, 27, 0, 6), uint32_t(-214));
    EXPECT_EQ(call(loadcore, 27, 0x4100, 6), uint32_t(-213));
    EXPECT_EQ(call(loadcore, 7, 0x4000), 0u);
    EXPECT_EQ(call(loadcore, 7, 0x4000), 0xFFFFFFFFu);
    for (const uint32_t zero : {3u, 4u, 5u, 8u, 9u, 12u, 17u, 20u, 21u}) EXPECT_EQ(call(loadcore, zero), 0u);
    for (const uint32_t unserved : {18u, 19u, 22u, 26u, 28u}) {
        call(loadcore, unserved);
        EXPECT_FALSE(served) << unserved;
    }
}

TEST_F(SystemLibraries, IomanAddsAndRemovesDevicesWithTheirOperations) {
    // Device records at 0x6000 + 0x40 * n: +0 name, +16 operations table.
    auto device = [this](int n, const std::string& name, uint32_t add, uint32_t remove) {
        // Each record's 0x40 bytes also hold its two operations at +0x20 and its name at +0x30,
        // which leaves 16 bytes for a name with its terminating zero.
        const uint32_t record = 0x6000 + 0x40 * n;
        const uint32_t ops = record + 0x20;
        putString(record + 0x30, name);
        memory.write32(record, record + 0x30);
        memory.write32(record + 16, ops);
        memory.write32(ops, add);
        memory.write32(ops + 4, remove);
        return record;
    };
    const uint32_t first = device(0, "cdfs", 0x9000, 0x9100);
    EXPECT_EQ(callIoman(20, first), 0u);
    ASSERT_EQ(executor.calls.size(), 1u);
    EXPECT_EQ(executor.calls[0].entry, 0x9000u);
    // The add operation receives the device record in a0 and runs with the gp of the export's
    // caller.
    EXPECT_EQ(executor.calls[0].a0, first);
    EXPECT_EQ(executor.calls[0].gp, vektest::kIopExportGp);

    executor.answer = uint32_t(-5);
    EXPECT_EQ(callIoman(20, device(1, "bad", 0x9200, 0)), 0xFFFFFFFFu);  // add operation failed
    executor.answer = 0;
    // Only cdfs is kept: the device whose add operation answered -5 left no entry behind.
    EXPECT_EQ(ioman.devices().size(), 1u);
    EXPECT_EQ(callIoman(20, device(2, "", 0, 0)), 0xFFFFFFFFu);
    EXPECT_EQ(callIoman(20, 0), 0xFFFFFFFFu);
    // Fifteen devices, 3 to 17, join cdfs and fill the table to 16. Their add entry is 0, which is
    // accepted.
    for (int n = 3; n < 18; ++n) EXPECT_EQ(callIoman(20, device(n, "d" + std::to_string(n), 0, 0)), 0u);
    executor.calls.clear();
    EXPECT_EQ(callIoman(20, device(18, "seventeenth", 0x9300, 0)), 0xFFFFFFFFu);
    // A full table is noticed before the add operation runs, so 0x9300 is not called.
    EXPECT_TRUE(executor.calls.empty());

    putString(0x1000, "CDFS");
    EXPECT_EQ(callIoman(21, 0x1000), 0xFFFFFFFFu);  // case matters
    putString(0x1000, "cdfs");
    EXPECT_EQ(callIoman(21, 0x1000), 0u);
    // The list was cleared before the seventeenth device, so this single call is the remove
    // operation of cdfs.
    ASSERT_EQ(executor.calls.size(), 1u);
    EXPECT_EQ(executor.calls[0].entry, 0x9100u);
    EXPECT_EQ(callIoman(21, 0x1000), 0xFFFFFFFFu);
    callIoman(4, 0);
    EXPECT_FALSE(served);
    ioman.reset();
    EXPECT_TRUE(ioman.devices().empty());
}

}  // namespace

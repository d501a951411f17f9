// The EE side's SIF command layer: registers and buffers, the EE's own
// command send, and IOP commands delivered to guest handlers on the
// scheduler.

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "sif/ps2_iop_host_adapter.h"
#include "iop/types.h"
#include "sif/calls.h"
#include "sif/commands.h"
#include "sif/handlers.h"
#include "sif/tables.h"
#include "kernel/ee_scheduler.h"
#include "platform/host_clock.h"
#include "tests/runtime/handler_call.h"
#include "tests/support/runtime/guest_harness.h"

namespace {

constexpr uint32_t kHandler = 0x00220000;
constexpr uint32_t kStack = 0x00080000;

// Register values, buffers and handlers live in state shared by the process, so it is reset on
// both sides of each test.
class SifCommandTest : public vektest::GuestTest {
protected:
    SifCommandTest() {
        ps2_stubs::resetSifState();
        guest.ctx().gpr[kRegSp].u64[0] = kStack;
    }
    ~SifCommandTest() override { ps2_stubs::resetSifState(); }

    int64_t call(GuestFunction fn, std::initializer_list<uint32_t> args) { return vektest::callHandler(guest, fn, args); }
};

TEST_F(SifCommandTest, RegistersSoftwareRegistersAndBuffersKeepWhatTheGameWrote) {
    // Register 4 reads 0x20000 after a reset. The setters answer the previous value, so the first
    // write returns 0x20000 and the new value 1 shows up in the next read.
    EXPECT_EQ(call(ps2_stubs::sceSifGetReg, {4}), 0x20000);
    EXPECT_EQ(call(ps2_stubs::sceSifSetReg, {4, 1}), 0x20000);
    EXPECT_EQ(call(ps2_stubs::sceSifGetReg, {4}), 1);
    EXPECT_EQ(call(ps2_stubs::sceSifGetSreg, {3}), 0);
    EXPECT_EQ(call(ps2_stubs::sceSifSetSreg, {3, 9}), 0);
    EXPECT_EQ(call(ps2_stubs::sceSifSetSreg, {3, 10}), 9);
    EXPECT_EQ(call(ps2_stubs::sceSifSetCmdBuffer, {0x00400000}), 0);
    EXPECT_EQ(call(ps2_stubs::sceSifSetCmdBuffer, {0x00410000}), 0x00400000);
    // The data table is the command buffer set last, not a buffer of its own.
    EXPECT_EQ(call(ps2_stubs::sceSifGetDataTable, {}), 0x00410000);
    // Answers 0 rather than 0x00410000, so the system command buffer is stored apart from the
    // ordinary one.
    EXPECT_EQ(call(ps2_stubs::sceSifSetSysCmdBuffer, {0x00420000}), 0);

    // sceSifInitCmd changes nothing; sceSifExitCmd resets every table.
    EXPECT_EQ(call(ps2_stubs::sceSifInitCmd, {}), 0);
    EXPECT_EQ(call(ps2_stubs::sceSifGetReg, {4}), 1);
    EXPECT_EQ(call(ps2_stubs::sceSifExitCmd, {}), 0);
    EXPECT_EQ(call(ps2_stubs::sceSifGetReg, {4}), 0x20000);
    EXPECT_EQ(call(ps2_stubs::sceSifGetSreg, {3}), 0);
    EXPECT_EQ(call(ps2_stubs::sceSifGetDataTable, {}), 0);
}

TEST_F(SifCommandTest, PayloadsOutside16To112BytesOrWithoutAHandlerAreNotDelivered) {
    // Longer than the largest length tried, 113, so the oversized request does not name bytes
    // outside the array.
    uint8_t payload[120] = {};
    PS2Runtime& runtime = guest.runtime();
    EXPECT_FALSE(ps2_stubs::dispatchSifCommand(guest.rdram(), &runtime, 0x80000010, payload, 16));  // no handler
    call(ps2_stubs::sceSifAddCmdHandler, {0x80000010, kHandler, 0x55});
    EXPECT_FALSE(ps2_stubs::dispatchSifCommand(guest.rdram(), &runtime, 0x80000010, payload, 16));  // no guest code
    // From here on the command has both a handler and guest code, so the refusals that follow can
    // come only from the length or the null payload.
    guest.registerFunction(kHandler, [](uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->pc = 0; });
    EXPECT_FALSE(ps2_stubs::dispatchSifCommand(guest.rdram(), &runtime, 0x80000010, payload, 15));
    EXPECT_FALSE(ps2_stubs::dispatchSifCommand(guest.rdram(), &runtime, 0x80000010, payload, 113));
    EXPECT_FALSE(ps2_stubs::dispatchSifCommand(guest.rdram(), &runtime, 0x80000010, nullptr, 16));
    EXPECT_TRUE(ps2_stubs::dispatchSifCommand(guest.rdram(), &runtime, 0x80000010, payload, 16));
    EXPECT_TRUE(ps2_stubs::dispatchSifCommand(guest.rdram(), &runtime, 0x80000010, payload, 112));
    // Accepted commands are queued rather than run at once. Just the 16-byte and 112-byte ones are
    // waiting, so a refused command leaves nothing behind.
    EXPECT_EQ(runtime.scheduler().queuedInvocationCount(), 2u);

    call(ps2_stubs::sceSifRemoveCmdHandler, {0x80000010});
    EXPECT_FALSE(ps2_stubs::dispatchSifCommand(guest.rdram(), &runtime, 0x80000010, payload, 16));
}

// What one handler run saw. The bytes are copied while the handler runs, because its block is
// freed afterwards.
struct Delivery {
    uint32_t block;
    uint32_t data;
    std::string bytes;
};
// Guest functions are plain function pointers and cannot capture, so the handler finds the test's
// vector here. It must be set before the scheduler runs.
std::vector<Delivery>* gDeliveries = nullptr;

// Receives the address of the command block in a0 and the value given at registration in a1. The
// second delivery asks the scheduler to stop, which ends the run, and a pc of 0 ends the handler.
void commandHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const uint32_t block = ctx->u32(kRegA0);
    gDeliveries->push_back({block, ctx->u32(kRegA1), std::string(reinterpret_cast<const char*>(rdram + block), 16)});
    if (gDeliveries->size() == 2) runtime->scheduler().requestStop();
    ctx->pc = 0;
}

// Tells whether a block went back to the heap. An address that starts no listed block counts as
// free, so callers must pass a block's exact start.
bool heapBlockIsFree(PS2Runtime& runtime, uint32_t address) {
    for (const GuestHeapBlock& block : runtime.heap.state().blocks) {
        if (block.address == address) return block.free != 0;
    }
    return true;  // merged back into free space
}

TEST_F(SifCommandTest, EachDeliveredCommandRunsItsHandlerOnItsOwnBlockFreedAfterwards) {
    std::vector<Delivery> deliveries;
    gDeliveries = &deliveries;
    platform::ManualHostClock clock{1'000'000'000};
    PS2Runtime& runtime = guest.runtime();
    runtime.scheduler().setHostClock(clock);
    guest.registerFunction(kHandler, commandHandler);
    call(ps2_stubs::sceSifAddCmdHandler, {0x12, kHandler, 0x77});

    guest.ctx().pc = 0;
    runtime.scheduler().start(guest.rdram(), guest.ctx());
    // The IOP side sends through its host; both wait for the scheduler.
    PS2IopHostAdapter& adapter = *runtime.iopHost;
    // Both texts are exactly 16 characters, the smallest payload accepted and the number of bytes
    // the handler copies.
    ASSERT_TRUE(adapter.sendSifCommand(0x12, "first command...", 16));
    ASSERT_TRUE(adapter.sendSifCommand(0x12, "second command..", 16));
    // A second way out of run(): the handler normally stops it on the second delivery, but a lost
    // command would leave that request unmade.
    runtime.scheduler().scheduleTimedEvent(2'000'000'000, 0, EeEvent{EeEventKind::Stop, 0, 0});
    runtime.scheduler().run();
    // The vector is local to this test, so the global must not outlive it.
    gDeliveries = nullptr;

    ASSERT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(deliveries[0].bytes, "first command...");
    EXPECT_EQ(deliveries[1].bytes, "second command..");
    EXPECT_EQ(deliveries[0].data, 0x77u);
    // Both commands were queued before either handler ran, so sharing one block would let the
    // second overwrite the first.
    EXPECT_NE(deliveries[0].block, deliveries[1].block);
    // The second block is left unchecked, because its handler requests the stop while still
    // working on it.
    EXPECT_TRUE(heapBlockIsFree(runtime, deliveries[0].block));
}

TEST_F(SifCommandTest, TheEesOwnSendCopiesItsExtraDataInsideEeMemory) {
    std::memcpy(guest.rdram() + 0x00500000, "extra-data", 10);
    // Destination and size of the extra data are the fifth and sixth arguments, read from the
    // stack at sp+16 and sp+20.
    guest.write32(kStack + 16, 0x00510000);
    guest.write32(kStack + 20, 10);
    testing::internal::CaptureStdout();
    EXPECT_EQ(call(ps2_syscalls::sceSifSendCmd, {0x80000002, 0x00520000, 16, 0x00500000}), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::memcmp(guest.rdram() + 0x00510000, "extra-data", 10), 0);

    // The stub table's entry puts the extra data into IOP memory instead.
    guest.write32(kStack + 16, 0x00130000);
    EXPECT_EQ(call(ps2_stubs::sceSifSendCmd, {0x80000002, 0x00520000, 16, 0x00500000}), 1);
    char iop[10] = {};
    ASSERT_TRUE(guest.runtime().iopReadMemory(0x00130000, iop, 10));
    EXPECT_EQ(std::memcmp(iop, "extra-data", 10), 0);
    guest.write32(kStack + 16, 0x001FFFFC);  // runs past the end of IOP RAM
    EXPECT_EQ(call(ps2_stubs::sceSifSendCmd, {0x80000002, 0x00520000, 16, 0x00500000}), 0);
    // The destination is still the bad one from the step before; with a size of 0 it no longer
    // matters and the send succeeds.
    guest.write32(kStack + 20, 0);  // nothing to copy
    EXPECT_EQ(call(ps2_stubs::sceSifSendCmd, {0x80000002, 0x00520000, 16, 0x00500000}), 1);
}

}  // namespace

// SifCallRpc without nested guest calls: the argument layout, the reply of a
// high-level service, the echo and zero-fill of unanswered calls with their
// history flags and trace, records outside guest memory, and an end
// function that has no guest code.

#include <gtest/gtest.h>

#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "sif/call_rpc_state.h"
#include "sif/guest_records.h"
#include "sif/handlers.h"
#include "sif/module_table.h"
#include "sif/rpc_tables.h"
#include "kernel/ee_scheduler.h"
#include "tests/support/runtime/guest_harness.h"

namespace {

using namespace sif_record;
using kovu::iop::IopRpcLayoutQuery;

constexpr uint32_t kStack = 0x00080000;
constexpr uint32_t kClient = 0x00100000;
constexpr uint32_t kSend = 0x00140000;
constexpr uint32_t kReceive = 0x00150000;

// One row of the layout table: the two candidate argument sets, the hint, and whether the stack
// set must win.
struct LayoutCase {
    const char* name;
    IopRpcLayoutQuery::ArgumentSet registers, stack;
    int hint;
    bool takesStack;
};

TEST(SifCallRpcLayout, TheChoiceBetweenRegisterAndStackArguments) {
    const IopRpcLayoutQuery::ArgumentSet fine{16, 0x00150000, 16, 0x00200000, 1, true};
    // The receive size 0x3000000 is 48 MB, more than the 32 MB of guest memory, which is what
    // makes this set implausible.
    const IopRpcLayoutQuery::ArgumentSet wrong{16, 0x00150000, 0x3000000, 0, 0, false};
    // Differs from the set above in its end function, 0x00200000 instead of 0. That alone makes
    // the choice depend on whether the stack set names an end function too.
    const IopRpcLayoutQuery::ArgumentSet wrongButEnd{16, 0x00150000, 0x3000000, 0x00200000, 0, false};
    const IopRpcLayoutQuery::ArgumentSet fineNoEnd{16, 0x00150000, 16, 0, 0, true};
    // With hint 0 the registers win unless they are implausible and the stack set is plausible.
    // Hint 2 takes the stack even when that set is the implausible one, while hints 1 and 7 keep
    // implausible registers although the stack set is fine.
    const LayoutCase cases[] = {
        {"both plausible", fine, fine, 0, false},
        {"registers implausible", wrong, fine, 0, true},
        {"neither plausible", wrong, wrong, 0, false},
        {"t3 plausible, no stack end function", wrongButEnd, fineNoEnd, 0, false},
        {"t3 plausible, stack end function", wrongButEnd, fine, 0, true},
        {"hint 2", fine, wrong, 2, true},
        {"hint 1", wrong, fine, 1, false},
        {"hint 7", wrong, fine, 7, false},
    };
    for (const LayoutCase& c : cases) {
        IopRpcLayoutQuery query;
        query.registers = c.registers;
        query.stack = c.stack;
        EXPECT_EQ(ps2_syscalls::chooseStackArguments(query, c.hint), c.takesStack) << c.name;
    }
    // The four addresses sit at the edges of the accepted range: 0x10000 is the lowest accepted
    // word and 0x0000FFFC, just below it, is refused. 0x81FFFFFC is the last word of the 32 MB
    // seen through the cached kernel segment, and 0x02000000 is the first address after them.
    EXPECT_TRUE(ps2_syscalls::plausibleSifAddress(0x00010000));
    EXPECT_TRUE(ps2_syscalls::plausibleSifAddress(0x81FFFFFC));
    EXPECT_FALSE(ps2_syscalls::plausibleSifAddress(0x0000FFFC));
    EXPECT_FALSE(ps2_syscalls::plausibleSifAddress(0x02000000));
}

// Runs the RPC handlers directly on the harness's guest context. The RPC tables are shared by the
// whole process, so they are reset before and after each test to keep bindings and history from
// leaking into the next one.
class SifCallTest : public vektest::GuestTest {
protected:
    SifCallTest() {
        resetSifRpcTables();
        // The trace lists the loaded modules of the process-wide module table.
        SifTrackedModuleTable& modules = sifTrackedModuleTable();
        std::lock_guard<std::mutex> lock(modules.mutex);
        modules.modules.clear();
        modules.idsByKey.clear();
        guest.ctx().gpr[kRegSp].u64[0] = kStack;
        // The trace prints pc and ra, so both get fixed values that the expected text can spell
        // out.
        guest.ctx().pc = 0x00300000;
        guest.ctx().gpr[kRegRa].u64[0] = 0x00300108;
    }
    ~SifCallTest() override { resetSifRpcTables(); }

    void setRegs(std::initializer_list<std::pair<int, uint32_t>> regs) {
        for (const auto& [reg, value] : regs) guest.ctx().gpr[reg].u64[0] = value;
    }
    int64_t run(GuestFunction fn) {
        // A marker in the upper half of v0 shows whether the handler writes the full 128-bit
        // register or just its low 64 bits.
        guest.ctx().gpr[kRegV0].u64[1] = 0xDEAD;
        fn(guest.rdram(), &guest.ctx(), &guest.runtime());
        return guest.ctx().gpr[kRegV0].s64[0];
    }
    void bind(uint32_t client, uint32_t sid) {
        setRegs({{kRegA0, client}, {kRegA1, sid}, {kRegA2, 0}});
        run(ps2_syscalls::SifBindRpc);
    }
    // A call in the register layout; answers v0.
    int64_t call(uint32_t client, uint32_t function, uint32_t mode, uint32_t send, uint32_t sendSize,
                 uint32_t receive, uint32_t receiveSize, uint32_t endFunction = 0, uint32_t endParameter = 0) {
        // Eight arguments travel in a0-a3 and t0-t3, so the ninth, the end parameter, goes to the
        // first stack slot.
        guest.write32(kStack, endParameter);
        setRegs({{kRegA0, client}, {kRegA1, function}, {kRegA2, mode}, {kRegA3, send}, {kRegT0, sendSize},
                 {kRegT1, receive}, {kRegT2, receiveSize}, {kRegT3, endFunction}});
        return run(ps2_syscalls::SifCallRpc);
    }
    // The newest history entry. An empty history fails the test but still yields a blank entry, so
    // the caller's checks can go on without reading past the vector.
    SifRpcHistoryEntry lastCall() {
        const std::vector<SifRpcHistoryEntry> all = copySifRpcHistory();
        EXPECT_FALSE(all.empty());
        return all.empty() ? SifRpcHistoryEntry{} : all.back();
    }
    void fill(uint32_t address, uint8_t value, size_t size) { std::memset(guest.rdram() + address, value, size); }
};

TEST_F(SifCallTest, AHighLevelServiceAnswersAndItsReplyStays) {
    // The service has to be loaded before the call; otherwise nobody answers it and the call takes
    // the echo path.
    guest.runtime().iopLoadModule("rom0:DBCMAN", nullptr, 0);
    bind(kClient, 0x80001300);
    // The pattern covers 32 bytes although the reply may use 8, so a write past the receive size
    // would show in the third word.
    fill(kReceive, 0xAA, 32);
    EXPECT_EQ(call(kClient, 0x80001363, 0, kSend, 16, kReceive, 8), 0);
    EXPECT_EQ(guest.ctx().gpr[kRegV0].u64[1], 0u);
    EXPECT_EQ(guest.read32(kReceive), 0x310u);
    EXPECT_EQ(guest.read32(kReceive + 4), 0x310u);
    EXPECT_EQ(guest.read32(kReceive + 8), 0xAAAAAAAAu);

    const SifRpcHistoryEntry entry = lastCall();
    EXPECT_STREQ(entry.kind, "CallRpc");
    EXPECT_EQ(entry.sid, 0x80001300u);
    EXPECT_EQ(entry.functionNumber, 0x80001363u);
    EXPECT_EQ(entry.replyAddress, kReceive);
    // An exact match: mode 0 sets no no-wait flag, and an answered call must be neither echoed nor
    // zero-filled.
    EXPECT_EQ(entry.flags, kSifHistoryIopAnswered);
    EXPECT_EQ(entry.receiveCaptured, 8u);
    // Guest memory is little-endian, so the reply 0x310 starts with the byte 0x10.
    EXPECT_EQ(entry.receiveBytes[0], 0x10);
    // The client record took the call, and the client is free again.
    EXPECT_EQ(guest.read32(kClient + kClientCommand), 0x80001363u);
    setRegs({{kRegA0, kClient}});
    EXPECT_EQ(run(ps2_syscalls::SifCheckStatRpc), 0);
}

TEST_F(SifCallTest, UnansweredCallsEchoTheSendDataOrZeroTheReceiveBuffer) {
    bind(kClient, 0x4444);  // nobody serves it
    for (uint32_t i = 0; i < 32; ++i) guest.rdram()[kSend + i] = uint8_t(i + 1);
    fill(kReceive, 0xAA, 64);

    // Capturing starts after the bind, so the exact comparison below covers the output of this one
    // call.
    testing::internal::CaptureStderr();
    call(kClient, 5, 1, kSend, 8, kReceive, 32);
    const std::string trace = testing::internal::GetCapturedStderr();
    // Send bytes count up from 1, so the byte at offset 7 is 8. With 8 bytes sent and room for 32,
    // the copy stops at 8 and the old pattern stays from there on.
    EXPECT_EQ(guest.rdram()[kReceive + 7], 8);
    EXPECT_EQ(guest.rdram()[kReceive + 8], 0xAA);  // min(receive size, send size)
    SifRpcHistoryEntry entry = lastCall();
    EXPECT_EQ(entry.flags, kSifHistoryNoWait | kSifHistoryUnanswered | kSifHistoryEchoed);
    EXPECT_EQ(entry.sendCaptured, 8u);
    EXPECT_EQ(trace,
              "[IOP/RPC trace:unhandled] sid=0x4444 rpc=0x5 pc=0x300000 ra=0x300108 send=0x140000/8 recv=0x150000/32 "
              "sendBytes=[01 02 03 04 05 06 07 08] loadedModules=[]\n");

    // The same call again is not traced again.
    testing::internal::CaptureStderr();
    call(kClient, 5, 1, kSend, 8, kReceive, 32);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // No send data: the receive buffer is zero-filled.
    testing::internal::CaptureStderr();
    call(kClient, 6, 0, 0, 0, kReceive, 16);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(guest.read32(kReceive + 12), 0u);
    // The first byte past the 16 requested still holds the fill from the start of the test.
    EXPECT_EQ(guest.rdram()[kReceive + 16], 0xAA);
    entry = lastCall();
    EXPECT_EQ(entry.flags, kSifHistoryUnanswered | kSifHistoryZeroFilled);
}

TEST_F(SifCallTest, AThreeMegabyteReceiveBufferIsZeroedForItsFirstMegabyte) {
    bind(kClient, 0x4445);
    constexpr uint32_t kBig = 0x00400000;
    // Sixteen bytes more than 1 MB are filled, so there is a pattern left to check just behind the
    // cleared part.
    fill(kBig, 0xAA, 0x100010);
    // Sizes above 32 MB make the register set implausible; the stack set is used.
    guest.write32(kStack + 16, 0);
    // In the stack layout the first four arguments stay in a0-a3 and the rest start at sp+16: send
    // size, receive address, receive size, end function, end parameter.
    guest.write32(kStack + 20, kBig);
    guest.write32(kStack + 24, 0x300000);
    guest.write32(kStack + 28, 0);
    guest.write32(kStack + 32, 0);
    // The receive size in t2 is 48 MB, which rules out the register set and makes the handler turn
    // to the stack values above.
    setRegs({{kRegA0, kClient}, {kRegA1, 9}, {kRegA2, 0}, {kRegA3, 0}, {kRegT0, 0}, {kRegT1, 0},
             {kRegT2, 0x3000000}, {kRegT3, 0}});
    testing::internal::CaptureStderr();
    run(ps2_syscalls::SifCallRpc);
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_NE(text.find("[SifCallRpc] clamping zero size from 3145728 to 1048576 bytes (dst=0x400000)\n"),
              std::string::npos);
    EXPECT_EQ(guest.rdram()[kBig + 0xFFFFF], 0);
    EXPECT_EQ(guest.rdram()[kBig + 0x100000], 0xAA);
    // The history keeps the 3 MB the game asked for, not the clamped size.
    EXPECT_EQ(lastCall().receiveSize, 0x300000u);
}

TEST_F(SifCallTest, AClientOutsideGuestMemoryFailsAndIsNotMarkedBusy) {
    // Sixteen bytes below the end of the 32 MB, too close for a whole client record.
    const uint32_t client = 0x01FFFFF0;
    EXPECT_EQ(call(client, 3, 1, kSend, 8, kReceive, 8), -1);
    const SifRpcHistoryEntry entry = lastCall();
    EXPECT_EQ(entry.flags, kSifHistoryNoWait | kSifHistoryFailed);
    EXPECT_EQ(entry.result, -1);
    EXPECT_EQ(entry.server, 0u);
    SifRpcTables& tables = sifRpcTables();
    // The table is shared state, so its mutex is held while looking the client up. No entry may
    // exist, or a failed call would leave the client looking busy.
    std::lock_guard<std::mutex> lock(tables.mutex);
    EXPECT_EQ(tables.clients.count(client), 0u);
}

TEST_F(SifCallTest, ANeverBoundClientKeepsTheServerItsRecordHolds) {
    // No bind comes first: the server address is planted straight into the guest record, so the
    // host has no service id for this client and the history shows sid 0.
    guest.write32(kClient + kClientServer, 0x00160000);
    guest.write32(kClient + kClientSemaphore, 0);
    testing::internal::CaptureStderr();
    call(kClient, 1, 0, 0, 0, 0, 0);
    testing::internal::GetCapturedStderr();
    const SifRpcHistoryEntry entry = lastCall();
    EXPECT_EQ(entry.sid, 0u);
    EXPECT_EQ(entry.server, 0x00160000u);
    // The server record took the call.
    EXPECT_EQ(guest.read32(0x00160000 + kServerClient), kClient);
    EXPECT_EQ(guest.read32(0x00160000 + kServerReplyMode), 1u);
}

// Stands in for code lying 0x10000 below the requested end function. It fails the test if the call
// falls back to that lower address instead of treating the function as missing.
void lowerEndFunction(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    ADD_FAILURE() << "the code 0x10000 below a missing end function ran";
    ctx->pc = 0;
}

TEST_F(SifCallTest, AnEndFunctionWithoutGuestCodeIsReportedAndSignalsTheSemaphoreOnce) {
    EeScheduler& scheduler = guest.runtime().scheduler();
    const int32_t sema = scheduler.createSema(0, 8, 0, 0);
    ASSERT_GT(sema, 0);
    guest.runtime().iopLoadModule("rom0:LIBSD", nullptr, 0);
    bind(kClient, 0x80000701);
    // Written after the bind, so nothing the bind does to the client record can replace it.
    guest.write32(kClient + kClientSemaphore, uint32_t(sema));
    constexpr uint32_t kEnd = 0x00230000;
    guest.registerFunction(kEnd - 0x10000, lowerEndFunction);

    testing::internal::CaptureStderr();
    call(kClient, 0x8010, 0, 0, 0, kReceive, 4, kEnd, 77);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[SifCallRpc] end function 0x230000 of sid=0x80000701 rpc=0x8010 has no guest code; the call ends "
              "without it\n");
    // The first poll takes the unit signalled by the ended call. The second has to fail, since
    // another success would mean the call was completed twice.
    EXPECT_EQ(scheduler.pollSema(sema), sema);
    EXPECT_LT(scheduler.pollSema(sema), 0);  // one unit only
    const SifRpcHistoryEntry entry = lastCall();
    EXPECT_EQ(entry.endFunction, kEnd);
    EXPECT_EQ(entry.semaphore, uint32_t(sema));
    // The history still names the requested end function, but the done flag stays clear because it
    // did not run.
    EXPECT_EQ(entry.flags & kSifHistoryEndDone, 0u);
}

}  // namespace

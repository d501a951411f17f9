// One guest program in the generated form on the EE scheduler: it loads the
// sound library's module, binds its service and calls it, then registers a
// server of its own and calls that one, whose function and end function run
// as nested guest calls before the program goes on after its call.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sif/handlers.h"
#include "sif/module_calls.h"
#include "sif/rpc_tables.h"
#include "kernel/ee_scheduler.h"
#include "platform/host_clock.h"
#include "tests/support/kernel/guest_calls.h"
#include "tests/support/runtime/guest_harness.h"

namespace {

using vektest::guestJal;
using vektest::guestReturn;

// SDK routines bound to their handlers.
constexpr uint32_t kSifLoadModule = 0x00200000;
constexpr uint32_t kSifInitRpc = 0x00200010;
constexpr uint32_t kSifBindRpc = 0x00200020;
constexpr uint32_t kSifCallRpc = 0x00200030;
constexpr uint32_t kSifRegisterRpc = 0x00200040;
// The program.
constexpr uint32_t kMain = 0x00210000;
constexpr uint32_t kSecondCallSite = 0x00210160;
// A jal returns to its own address plus 8, past the delay slot, here 0x00210168. The fixture
// registers a function at this address so that the program can be resumed there.
constexpr uint32_t kAfterSecondCall = kSecondCallSite + 8;
constexpr uint32_t kServerFunction = 0x00220000;
constexpr uint32_t kEndFunction = 0x00220100;
// Its data.
constexpr uint32_t kPath = 0x00300000;
constexpr uint32_t kSoundClient = 0x00310000;
constexpr uint32_t kOwnClient = 0x00310100;
constexpr uint32_t kOwnServer = 0x00320000;
constexpr uint32_t kServerBuffer = 0x00330000;
constexpr uint32_t kSend = 0x00340000;
constexpr uint32_t kSoundReceive = 0x00350000;
constexpr uint32_t kOwnReceive = 0x00350100;
constexpr uint32_t kOwnSid = 0x00001234;
constexpr uint32_t kStackTop = 0x00080000;

// Guest functions are plain function pointers and cannot carry state, so they report what they see
// here, through gWorld. The order of the log lines is itself part of what the test checks.
struct World {
    std::vector<std::string> log;
    int32_t moduleId = 0;
    SifRpcHistoryEntry soundCall;
};
World* gWorld = nullptr;

// Fills a0 to a3 and then t0 to t3, so at most eight values fit; more would run past kRegs.
// Registers without a value keep what they held. A ninth argument has to go on the guest stack.
void setArgs(R5900Context* ctx, std::initializer_list<uint32_t> values) {
    static constexpr int kRegs[] = {kRegA0, kRegA1, kRegA2, kRegA3, kRegT0, kRegT1, kRegT2, kRegT3};
    int i = 0;
    for (uint32_t value : values) ctx->gpr[kRegs[i++]].u64[0] = value;
}

void put32(uint8_t* rdram, uint32_t address, uint32_t value) { std::memcpy(rdram + address, &value, 4); }

// Asks through a separate context, so that the query does not overwrite a0 and v0 of the guest
// function that is running.
bool busy(uint8_t* rdram, PS2Runtime* runtime, uint32_t client) {
    R5900Context probe = R5900Context::fresh();
    probe.gpr[kRegA0].u64[0] = client;
    ps2_syscalls::SifCheckStatRpc(rdram, &probe, runtime);
    return probe.u32(kRegV0) == 1;
}

// When guestJal answers false, the call has not come back to this host function, so it must return
// at once. The guest then goes on at whatever pc the context holds.
void programMain(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    setArgs(ctx, {kPath, 0, 0});
    if (!guestJal(rdram, ctx, runtime, kMain + 0x100, kSifLoadModule)) return;
    gWorld->moduleId = ctx->s32(kRegV0);
    setArgs(ctx, {0});
    if (!guestJal(rdram, ctx, runtime, kMain + 0x110, kSifInitRpc)) return;
    setArgs(ctx, {kSoundClient, 0x80000701, 0});
    if (!guestJal(rdram, ctx, runtime, kMain + 0x120, kSifBindRpc)) return;

    // The sound library answers in host code: nothing nests.
    put32(rdram, ctx->u32(kRegSp), 0);
    setArgs(ctx, {kSoundClient, 0x8010, 0, kSend, 20, kSoundReceive, 16, 0});
    if (!guestJal(rdram, ctx, runtime, kMain + 0x130, kSifCallRpc)) return;
    gWorld->log.push_back("sound call v0=" + std::to_string(ctx->s32(kRegV0)));
    // Copied now because later calls add their own entries, and this one would no longer be the
    // last.
    gWorld->soundCall = copySifRpcHistory().back();

    // A server of the program's own, for a sid the IOP side does not serve.
    put32(rdram, ctx->u32(kRegSp) + 16, 0);
    put32(rdram, ctx->u32(kRegSp) + 20, 0);
    put32(rdram, ctx->u32(kRegSp) + 24, 0);
    setArgs(ctx, {kOwnServer, kOwnSid, kServerFunction, kServerBuffer});
    if (!guestJal(rdram, ctx, runtime, kMain + 0x140, kSifRegisterRpc)) return;
    setArgs(ctx, {kOwnClient, kOwnSid, 0});
    if (!guestJal(rdram, ctx, runtime, kMain + 0x150, kSifBindRpc)) return;

    std::memcpy(rdram + kSend, "question", 8);
    put32(rdram, ctx->u32(kRegSp), 42);  // the end parameter
    setArgs(ctx, {kOwnClient, 7, 0, kSend, 8, kOwnReceive, 8, kEndFunction});
    // The server function has to run as guest code first, so guestJal is expected to answer false
    // here and the program continues in afterSecondCall. The log line below appears only if the
    // call returned directly, and it would fail the comparison.
    if (!guestJal(rdram, ctx, runtime, kSecondCallSite, kSifCallRpc)) return;
    gWorld->log.push_back("the call came back without nesting");
}

// Gets the function number in a0, the address of the received data in a1 and its size in a2. The
// client must already count as busy while this runs.
void ownServer(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const std::string sent(reinterpret_cast<const char*>(rdram + ctx->u32(kRegA1)), 8);
    gWorld->log.push_back("server fn=" + std::to_string(ctx->u32(kRegA0)) + " data=" + sent +
                          " size=" + std::to_string(ctx->u32(kRegA2)) +
                          " busy=" + std::to_string(busy(rdram, runtime, kOwnClient)));
    // The reply overwrites the request in place, eight bytes without a terminator, matching the
    // receive size given by the caller.
    std::memcpy(rdram + ctx->u32(kRegA1), "answered", 8);
    ctx->setV0(0);  // the reply lies in the server's buffer
    guestReturn(ctx);
}

void endFunction(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    gWorld->log.push_back("end parameter=" + std::to_string(ctx->u32(kRegA0)));
    guestReturn(ctx);
}

// Entered at the return address of the second call, once the server and end functions are done. By
// then the reply must be in the caller's receive buffer and the busy flag cleared. It ends the run
// itself instead of leaving that to the timed stop event.
void afterSecondCall(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    gWorld->log.push_back("after call v0=" + std::to_string(ctx->s32(kRegV0)) +
                          " reply=" + std::string(reinterpret_cast<const char*>(rdram + kOwnReceive), 8) +
                          " busy=" + std::to_string(busy(rdram, runtime, kOwnClient)));
    runtime->scheduler().requestStop();
    ctx->pc = 0;
}

class SifRpcGuestProgramTest : public vektest::GuestTest {
protected:
    SifRpcGuestProgramTest() {
        gWorld = &world;
        resetSifRpcTables();
        guest.registerFunction(kSifLoadModule, ps2_syscalls::SifLoadModule);
        guest.registerFunction(kSifInitRpc, ps2_syscalls::SifInitRpc);
        guest.registerFunction(kSifBindRpc, ps2_syscalls::SifBindRpc);
        guest.registerFunction(kSifCallRpc, ps2_syscalls::SifCallRpc);
        guest.registerFunction(kSifRegisterRpc, ps2_syscalls::SifRegisterRpc);
        guest.registerFunction(kMain, programMain);
        guest.registerFunction(kServerFunction, ownServer);
        guest.registerFunction(kEndFunction, endFunction);
        guest.registerFunction(kAfterSecondCall, afterSecondCall);
        // Ten characters and the terminating zero, which the loader needs to find the end of the
        // path.
        std::memcpy(guest.rdram() + kPath, "rom0:LIBSD", 11);
        // A pattern that would reveal a reply that was zeroed or overwritten.
        std::memset(guest.rdram() + kSoundReceive, 0xAB, 16);
        guest.runtime().scheduler().setHostClock(clock);
    }
    ~SifRpcGuestProgramTest() override {
        resetSifRpcTables();
        gWorld = nullptr;
    }

    void runProgram() {
        EeScheduler& scheduler = guest.runtime().scheduler();
        guest.ctx().pc = kMain;
        guest.ctx().gpr[kRegSp].u64[0] = kStackTop;
        scheduler.start(guest.rdram(), guest.ctx());
        // A backstop for a program that never reaches afterSecondCall, which otherwise asks for
        // the stop.
        scheduler.scheduleTimedEvent(2'000'000'000, 0, EeEvent{EeEventKind::Stop, 0, 0});
        scheduler.run();
    }

    World world;
    platform::ManualHostClock clock{1'000'000'000};
};

TEST_F(SifRpcGuestProgramTest, TheSoundServiceAndTheProgramsOwnServerBothAnswer) {
    // The output is captured only to keep it out of the test log; nothing is checked in it.
    testing::internal::CaptureStdout();
    runProgram();
    testing::internal::GetCapturedStdout();

    EXPECT_GE(world.moduleId, 0x40000000);
    // The order proves the nesting: server function, then end function, then the caller with its
    // reply in place.
    EXPECT_EQ(world.log, (std::vector<std::string>{
                             "sound call v0=0",
                             "server fn=7 data=question size=8 busy=1",
                             "end parameter=42",
                             "after call v0=0 reply=answered busy=0",
                         }));

    // The sound library answered on the IOP side: its reply is the receive
    // buffer as the game left it, neither echoed nor zeroed.
    EXPECT_EQ(world.soundCall.sid, 0x80000701u);
    EXPECT_EQ(world.soundCall.flags, kSifHistoryIopAnswered);
    EXPECT_EQ(guest.rdram()[kSoundReceive + 15], 0xAB);

    const SifRpcHistoryEntry own = copySifRpcHistory().back();
    EXPECT_STREQ(own.kind, "CallRpc");
    EXPECT_EQ(own.sid, kOwnSid);
    EXPECT_EQ(own.server, kOwnServer);
    // The server returned 0 in v0, so the reply was taken from the buffer it was registered with.
    EXPECT_EQ(own.replyAddress, kServerBuffer);
    // Compared for equality, so the flag for an answer from the IOP side must be absent here.
    EXPECT_EQ(own.flags, kSifHistoryEndDone | kSifHistoryEeServerRan);
    EXPECT_EQ(own.pc, kAfterSecondCall);  // the finishing step ran in the resumed caller's context
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(own.receiveBytes), 8), "answered");
}

}  // namespace

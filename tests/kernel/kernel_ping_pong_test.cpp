// End to end through the syscall entry: a guest program in the generated
// form creates a thread, starts it and plays ping-pong with it over two
// semaphores until both finish. The main thread lowers itself below the
// worker, so every StartThread and SignalSema that readies the worker
// switches to it at once.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/kernel/kernel_object_fixture.h"

namespace vektest {
namespace {

// Guest data.
constexpr uint32_t kPingParams = 0x000C0000;  // semaphore parameter blocks: max 1, initial 0
constexpr uint32_t kPongParams = 0x000C0020;
constexpr uint32_t kDoneParams = 0x000C0040;
constexpr uint32_t kWorkerParams = 0x000C0060;  // thread parameter block
constexpr uint32_t kPingId = 0x000C0100;
constexpr uint32_t kPongId = 0x000C0104;
constexpr uint32_t kDoneId = 0x000C0108;
constexpr uint32_t kWorkerId = 0x000C010C;
constexpr uint32_t kRounds = 3;

constexpr uint32_t kMainPc = 0x100D00;
constexpr uint32_t kWorkerPc = 0x100E00;

inline uint32_t reg(const R5900Context* ctx, int r) { return ctx->u32(r); }
inline void setReg(R5900Context* ctx, int r, uint32_t value) { ctx->setReg32(r, static_cast<int32_t>(value)); }
inline uint32_t loadWord(const uint8_t* rdram, uint32_t address) {
    uint32_t value;
    std::memcpy(&value, rdram + (address & 0x1FFFFFF), sizeof(value));
    return value;
}
inline void storeWord(uint8_t* rdram, uint32_t address, uint32_t value) {
    std::memcpy(rdram + (address & 0x1FFFFFF), &value, sizeof(value));
}
// SYSCALL at site, number in v1: a thread that re-enters at the site (after
// blocking or switching inside the call) skips it, its answer already in v0.
inline void syscallAt(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t site, uint32_t number) {
    if (ctx->pc == site) return;
    setReg(ctx, kRegV1, number);
    ctx->pc = site;
    runtime->handleSyscall(rdram, ctx, 0);
}
void note(const char* what, uint32_t round, const R5900Context* ctx) {
    SchedulerTest::world().note(std::string(what) + " " + std::to_string(round) + " " +
                                std::to_string(ctx->s32(kRegV0)));
}

// 100d00  li a0, 0; li a1, 20; li v1, 41; syscall            ChangeThreadPriority(self, 20)
// 100d10  la a0, pingParams; li v1, 64; syscall (100d18)     CreateSema
// 100d1c  sw v0, pingId; la a0, pongParams; syscall (100d28)
// 100d2c  sw v0, pongId; la a0, doneParams; syscall (100d38)
// 100d3c  sw v0, doneId; la a0, workerParams; li v1, 32; syscall (100d48)   CreateThread
// 100d4c  sw v0, workerId; move a0, v0; li a1, 3; li v1, 34; syscall (100d5c) StartThread
// 100d60  move s1, zero
// 100d64  loop: lw a0, pingId; li v1, 66; syscall (100d6c)   SignalSema(ping)
// 100d70  lw a0, pongId; li v1, 68; syscall (100d78)         WaitSema(pong)
// 100d7c  addiu s1, s1, 1; bne s1, 3, loop
// 100d88  lw a0, doneId; li v1, 68; syscall (100d90)         WaitSema(done)
// 100d94  li v1, 35; syscall (100d9c)                        ExitThread
void pingMain(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    switch (ctx->pc) {
        default:
            ctx->pc = kMainPc;
            setReg(ctx, kRegA0, 0);
            setReg(ctx, kRegA1, 20);
            [[fallthrough]];
        case 0x100D0C:
            syscallAt(rdram, ctx, runtime, 0x100D0C, 41);
            setReg(ctx, kRegA0, kPingParams);
            [[fallthrough]];
        case 0x100D18:
            syscallAt(rdram, ctx, runtime, 0x100D18, 64);
            ctx->pc = 0x100D1C;
            storeWord(rdram, kPingId, reg(ctx, kRegV0));
            setReg(ctx, kRegA0, kPongParams);
            [[fallthrough]];
        case 0x100D28:
            syscallAt(rdram, ctx, runtime, 0x100D28, 64);
            ctx->pc = 0x100D2C;
            storeWord(rdram, kPongId, reg(ctx, kRegV0));
            setReg(ctx, kRegA0, kDoneParams);
            [[fallthrough]];
        case 0x100D38:
            syscallAt(rdram, ctx, runtime, 0x100D38, 64);
            ctx->pc = 0x100D3C;
            storeWord(rdram, kDoneId, reg(ctx, kRegV0));
            setReg(ctx, kRegA0, kWorkerParams);
            [[fallthrough]];
        case 0x100D48:
            syscallAt(rdram, ctx, runtime, 0x100D48, 32);
            ctx->pc = 0x100D4C;
            storeWord(rdram, kWorkerId, reg(ctx, kRegV0));
            setReg(ctx, kRegA0, reg(ctx, kRegV0));
            setReg(ctx, kRegA1, kRounds);
            [[fallthrough]];
        case 0x100D5C:
            syscallAt(rdram, ctx, runtime, 0x100D5C, 34);
            note("m started", 0, ctx);
            setReg(ctx, kRegS1, 0);
            [[fallthrough]];
        case 0x100D64:
        loopHead:
            ctx->pc = 0x100D64;
            setReg(ctx, kRegA0, loadWord(rdram, kPingId));
            [[fallthrough]];
        case 0x100D6C:
            syscallAt(rdram, ctx, runtime, 0x100D6C, 66);
            note("m signalled", reg(ctx, kRegS1), ctx);
            ctx->pc = 0x100D70;
            setReg(ctx, kRegA0, loadWord(rdram, kPongId));
            [[fallthrough]];
        case 0x100D78:
            syscallAt(rdram, ctx, runtime, 0x100D78, 68);
            note("m got", reg(ctx, kRegS1), ctx);
            setReg(ctx, kRegS1, reg(ctx, kRegS1) + 1);
            if (reg(ctx, kRegS1) != kRounds) {
                ctx->pc = 0x100D64;
                if (runtime->chargeCycles(32)) return;
                goto loopHead;
            }
            ctx->pc = 0x100D88;
            setReg(ctx, kRegA0, loadWord(rdram, kDoneId));
            [[fallthrough]];
        case 0x100D90:
            syscallAt(rdram, ctx, runtime, 0x100D90, 68);
            note("m done", 0, ctx);
            [[fallthrough]];
        case 0x100D9C:
            syscallAt(rdram, ctx, runtime, 0x100D9C, 35);
            SchedulerTest::world().note("ExitThread returned");
            return;
    }
}

// 100e00  move s0, a0; move s1, zero
// 100e08  loop: lw a0, pingId; li v1, 68; syscall (100e10)   WaitSema(ping)
// 100e14  lw a0, pongId; li v1, 66; syscall (100e1c)         SignalSema(pong)
// 100e20  addiu s1, s1, 1; bne s1, s0, loop
// 100e2c  lw a0, doneId; li v1, 66; syscall (100e34)         SignalSema(done)
// 100e38  jr ra
void pongWorker(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    switch (ctx->pc) {
        default:
            ctx->pc = kWorkerPc;
            setReg(ctx, kRegS0, reg(ctx, kRegA0));
            setReg(ctx, kRegS1, 0);
            [[fallthrough]];
        case 0x100E08:
        loopHead:
            ctx->pc = 0x100E08;
            SchedulerTest::world().note("w wait " + std::to_string(reg(ctx, kRegS1)));
            setReg(ctx, kRegA0, loadWord(rdram, kPingId));
            [[fallthrough]];
        case 0x100E10:
            syscallAt(rdram, ctx, runtime, 0x100E10, 68);
            note("w got", reg(ctx, kRegS1), ctx);
            ctx->pc = 0x100E14;
            setReg(ctx, kRegA0, loadWord(rdram, kPongId));
            [[fallthrough]];
        case 0x100E1C:
            syscallAt(rdram, ctx, runtime, 0x100E1C, 66);
            note("w signalled", reg(ctx, kRegS1), ctx);
            setReg(ctx, kRegS1, reg(ctx, kRegS1) + 1);
            if (reg(ctx, kRegS1) != reg(ctx, kRegS0)) {
                ctx->pc = 0x100E08;
                if (runtime->chargeCycles(32)) return;
                goto loopHead;
            }
            ctx->pc = 0x100E2C;
            setReg(ctx, kRegA0, loadWord(rdram, kDoneId));
            [[fallthrough]];
        case 0x100E34:
            syscallAt(rdram, ctx, runtime, 0x100E34, 66);
            ctx->pc = reg(ctx, kRegRa);  // 0: the thread ends
            return;
    }
}

class KernelPingPongTest : public KernelTest {
public:
    void registerProgram() {
        for (const uint32_t pc : {kMainPc, 0x100D0Cu, 0x100D18u, 0x100D28u, 0x100D38u, 0x100D48u, 0x100D5Cu,
                                  0x100D64u, 0x100D6Cu, 0x100D78u, 0x100D90u, 0x100D9Cu}) {
            guest.registerFunction(pc, pingMain);
        }
        for (const uint32_t pc : {kWorkerPc, 0x100E08u, 0x100E10u, 0x100E1Cu, 0x100E34u}) {
            guest.registerFunction(pc, pongWorker);
        }
        for (const uint32_t block : {kPingParams, kPongParams, kDoneParams}) guest.write32(block + 4, 1);
        guest.write32(kWorkerParams + 4, kWorkerPc);
        guest.write32(kWorkerParams + 12, 0x1000);  // stack from the guest heap
        guest.write32(kWorkerParams + 20, 10);
    }
};

TEST_F(KernelPingPongTest, TwoThreadsPingPongThroughSemaphoreSyscallsUntilBothFinish) {
    registerProgram();
    start(kMainPc);
    run();

    std::vector<std::string> expected = {"w wait 0", "m started 0 0"};
    for (uint32_t round = 0; round < kRounds; ++round) {
        const std::string r = std::to_string(round);
        expected.push_back("w got " + r + " 1");
        expected.push_back("w signalled " + r + " 2");
        if (round + 1 < kRounds) expected.push_back("w wait " + std::to_string(round + 1));
        expected.push_back("m signalled " + r + " 1");
        expected.push_back("m got " + r + " 2");
    }
    expected.push_back("m done 0 3");
    EXPECT_EQ(log, expected);

    const int32_t worker = static_cast<int32_t>(guest.read32(kWorkerId));
    EXPECT_EQ(worker, 2);
    EXPECT_EQ(thread(worker).state, EeThreadState::Dormant);
    EXPECT_TRUE(thread(worker).ownsStack);
    EXPECT_EQ(thread(1).state, EeThreadState::Dormant);
    for (int32_t sema = 1; sema <= 3; ++sema) {
        EXPECT_EQ(scheduler().findSema(sema)->count, 0) << sema;
        EXPECT_TRUE(scheduler().findSema(sema)->waiters.empty()) << sema;
    }
}

}  // namespace
}  // namespace vektest

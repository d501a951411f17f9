// The finite image's two threads, as generated from:
//
// main:
//   100008  addiu sp, sp, -32; sw ra, 16(sp); sw s0, 0(sp); sw s1, 4(sp)
//   100018  la    a0, startText; jal puts
//   100028  la    a0, semaParam; syscall CreateSema;  sw v0, requestSema
//   100034  la    a0, semaParam; syscall CreateSema;  sw v0, replySema
//   100040  la    a0, workerParam; syscall CreateThread
//   100048  move  s0, v0; move a0, v0; move a1, zero; syscall StartThread
//   100054  fail unless v0 == 0, s0 > 0 and both semaphore ids > 0
//   100058  move  s0, zero; move s1, zero
//   100060  sw    s0, request                          # loop head
//   100064  lw    a0, requestSema; syscall SignalSema
//   10006c  lw    a0, replySema; syscall WaitSema
//   100074  lw    v0, reply; addu s1, s1, v0; addiu s0, s0, 1
//   100080  bne   s0, 8, 100060
//   100088  sw    s1, result; a0 = s1 == 148 ? doneText : wrongText
//   100094  jal   puts
//   10009c  move  a0, zero; jal exit
//   1000a8  lw ra, 16(sp); lw s0, 0(sp); lw s1, 4(sp); addiu sp, sp, 32; jr ra
//   1000c0  la    a0, failedText; jal puts
//   1000cc  b     10009c
//
// worker:
//   100200  la    a0, workerText; jal puts
//   100210  lw    a0, requestSema; syscall WaitSema    # loop head
//   100218  lw    s0, request; move a0, s0; jal work
//   100228  sw    v0, reply; lw a0, replySema; syscall SignalSema
//   100234  addiu t0, s0, 1; bne t0, 8, 100210          # its own round: main moves on
//   100240  syscall ExitThread
//
// work:
//   100100  lw t0, workCalls; addiu t0, t0, 1; sw t0, workCalls
//   10010c  mult v0, a0, a0; addiu v0, v0, 1; jr ra
#include "demo/demo_layout.h"
#include "demo/guest/demo_guest.h"

namespace demo {

void finiteMain(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    switch (ctx->pc) {
        default: {
            const uint32_t sp = reg(ctx, kRegSp) - 32;
            setReg(ctx, kRegSp, sp);
            ctx->pc = 0x10000C;
            storeWord(rdram, sp + 16, reg(ctx, kRegRa));
            storeWord(rdram, sp + 0, reg(ctx, kRegS0));
            storeWord(rdram, sp + 4, reg(ctx, kRegS1));
            setReg(ctx, kRegA0, kStartTextAddress);
            if (!jal(rdram, ctx, runtime, 0x100020, kPutsEntry)) return;
        }
            [[fallthrough]];
        case 0x100028:
            setReg(ctx, kRegA0, kSemaParamAddress);
            [[fallthrough]];
        case 0x10002C:
            syscall(rdram, ctx, runtime, 0x10002C, kCreateSema);
            ctx->pc = 0x100030;
            storeWord(rdram, kRequestSemaAddress, reg(ctx, kRegV0));
            setReg(ctx, kRegA0, kSemaParamAddress);
            [[fallthrough]];
        case 0x100038:
            syscall(rdram, ctx, runtime, 0x100038, kCreateSema);
            ctx->pc = 0x10003C;
            storeWord(rdram, kReplySemaAddress, reg(ctx, kRegV0));
            setReg(ctx, kRegA0, kWorkerParamAddress);
            [[fallthrough]];
        case 0x100044:
            syscall(rdram, ctx, runtime, 0x100044, kCreateThread);
            setReg(ctx, kRegS0, reg(ctx, kRegV0));
            setReg(ctx, kRegA0, reg(ctx, kRegV0));
            setReg(ctx, kRegA1, 0);
            [[fallthrough]];
        case 0x100050:
            syscall(rdram, ctx, runtime, 0x100050, kStartThread);
            ctx->pc = 0x100054;
            if (reg(ctx, kRegV0) != 0 || ctx->s32(kRegS0) <= 0 ||
                static_cast<int32_t>(loadWord(rdram, kRequestSemaAddress)) <= 0 ||
                static_cast<int32_t>(loadWord(rdram, kReplySemaAddress)) <= 0) {
                goto failed;
            }
            setReg(ctx, kRegS0, 0);
            setReg(ctx, kRegS1, 0);
            [[fallthrough]];
        case 0x100060:
        loopHead:
            ctx->pc = 0x100060;
            storeWord(rdram, kRequestAddress, reg(ctx, kRegS0));
            ctx->pc = 0x100064;
            setReg(ctx, kRegA0, loadWord(rdram, kRequestSemaAddress));
            [[fallthrough]];
        case 0x100068:
            syscall(rdram, ctx, runtime, 0x100068, kSignalSema);
            ctx->pc = 0x10006C;
            setReg(ctx, kRegA0, loadWord(rdram, kReplySemaAddress));
            [[fallthrough]];
        case 0x100070:
            syscall(rdram, ctx, runtime, 0x100070, kWaitSema);
            ctx->pc = 0x100074;
            setReg(ctx, kRegV0, loadWord(rdram, kReplyAddress));
            setReg(ctx, kRegS1, reg(ctx, kRegS1) + reg(ctx, kRegV0));
            setReg(ctx, kRegS0, reg(ctx, kRegS0) + 1);
            if (reg(ctx, kRegS0) != kWorkRounds) {
                if (loopBack(ctx, runtime, 0x100060)) return;
                goto loopHead;
            }
            ctx->pc = 0x100088;
            storeWord(rdram, kResultAddress, reg(ctx, kRegS1));
            setReg(ctx, kRegA0, reg(ctx, kRegS1) == kExpectedTotal ? kDoneTextAddress : kWrongTextAddress);
            if (!jal(rdram, ctx, runtime, 0x100094, kPutsEntry)) return;
            [[fallthrough]];
        case 0x10009C:
        finish:
            setReg(ctx, kRegA0, 0);
            if (!jal(rdram, ctx, runtime, 0x1000A0, kExitEntry)) return;
            [[fallthrough]];
        case 0x1000A8: {
            const uint32_t sp = reg(ctx, kRegSp);
            ctx->pc = 0x1000A8;
            setReg(ctx, kRegRa, loadWord(rdram, sp + 16));
            setReg(ctx, kRegS0, loadWord(rdram, sp + 0));
            setReg(ctx, kRegS1, loadWord(rdram, sp + 4));
            setReg(ctx, kRegSp, sp + 32);
            ctx->pc = reg(ctx, kRegRa);
            return;
        }
        failed:
            setReg(ctx, kRegA0, kFailedTextAddress);
            if (!jal(rdram, ctx, runtime, 0x1000C4, kPutsEntry)) return;
            [[fallthrough]];
        case 0x1000CC:
            goto finish;
    }
}

void worker(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    switch (ctx->pc) {
        default:
            setReg(ctx, kRegA0, kWorkerTextAddress);
            if (!jal(rdram, ctx, runtime, 0x100208, kPutsEntry)) return;
            [[fallthrough]];
        case 0x100210:
        loopHead:
            ctx->pc = 0x100210;
            setReg(ctx, kRegA0, loadWord(rdram, kRequestSemaAddress));
            [[fallthrough]];
        case 0x100214:
            syscall(rdram, ctx, runtime, 0x100214, kWaitSema);
            ctx->pc = 0x100218;
            setReg(ctx, kRegS0, loadWord(rdram, kRequestAddress));
            setReg(ctx, kRegA0, reg(ctx, kRegS0));
            if (!jal(rdram, ctx, runtime, 0x100220, kWorkEntry)) return;
            [[fallthrough]];
        case 0x100228:
            ctx->pc = 0x100228;
            storeWord(rdram, kReplyAddress, reg(ctx, kRegV0));
            ctx->pc = 0x10022C;
            setReg(ctx, kRegA0, loadWord(rdram, kReplySemaAddress));
            [[fallthrough]];
        case 0x100230:
            syscall(rdram, ctx, runtime, 0x100230, kSignalSema);
            setReg(ctx, kRegT0, reg(ctx, kRegS0) + 1);
            if (reg(ctx, kRegT0) != kWorkRounds) {
                if (loopBack(ctx, runtime, 0x100210)) return;
                goto loopHead;
            }
            [[fallthrough]];
        case 0x100240:
            syscall(rdram, ctx, runtime, 0x100240, kExitThread);
            return;
    }
}

void work(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    ctx->pc = 0x100100;
    storeWord(rdram, kWorkCallsAddress, loadWord(rdram, kWorkCallsAddress) + 1);
    const uint32_t a0 = reg(ctx, kRegA0);
    setReg(ctx, kRegV0, a0 * a0 + 1);
    ctx->pc = reg(ctx, kRegRa);
}

}  // namespace demo

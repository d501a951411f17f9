#pragma once
// The demo title's guest functions, in the form the translation tool
// generates: each takes RDRAM, the context and the runtime, enters at the
// resume point that pc names, keeps pc on the address of every instruction
// that can leave the function, calls through PS2Runtime::guestBranch and
// charges 32 cycles at each loop head.

#include <cstdint>
#include <cstring>
#include <span>

#include "runtime/ps2_runtime.h"
#include "runtime/r5900_context.h"

namespace demo {

// The finite image: the main thread starts the worker thread, hands it its
// rounds of work one by one through two semaphores, prints the total and
// ends the program.
void finiteMain(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// The worker thread: waits for a round, does it, answers, until the last.
void worker(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// One round of work: v0 = a0 * a0 + 1, counted in the work-calls word.
void work(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// The endless image: prints its line, then counts frames, one per vsync,
// until stopped.
void endlessMain(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// The picture image: prints its line, sends one GIF packet that uploads a
// test picture and points read circuit 1 at it, then counts frames like the
// endless image.
void pictureMain(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// The endless image's frame: builds the GIF chain of the frame's A+D table
// with the packet-building routines and sends it on the GIF channel.
void drawFrame(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// The endless image's pad routine: opens port 0 on its first call, then
// reads it and moves the sprite with the d-pad.
void padStep(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// The bound entries of the C library routines: pc = ra, then the handler.
void boundPuts(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void boundExit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void boundSyncV(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// The bound entries of the graphics library routines the endless image calls.
struct BoundEntry {
    uint32_t pc;
    GuestFunction function;
};
std::span<const BoundEntry> graphicsEntries();
// The bound entries of the pad library routines the endless image calls.
std::span<const BoundEntry> padEntries();

// Register and plain-RDRAM access as the generated code inlines them.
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
// JAL at site: ra = site + 8, then the branch; false means return at once.
inline bool jal(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t site, uint32_t target) {
    ctx->pc = site;
    setReg(ctx, kRegRa, site + 8);
    return runtime->guestBranch(rdram, ctx, target, site, site + 8, GuestBranchKind::DirectCall, "jal");
}
// SYSCALL at site: v1 = number, pc = site, then the kernel. A thread that
// blocked in the call re-enters at the site with the answer in v0 and skips it.
inline void syscall(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t site, uint32_t number) {
    if (ctx->pc == site) return;
    setReg(ctx, kRegV1, number);
    ctx->pc = site;
    runtime->handleSyscall(rdram, ctx, 0);
}
// A backward branch to a loop head: true means return at once (the thread
// resumes at the loop head through the table).
inline bool loopBack(R5900Context* ctx, PS2Runtime* runtime, uint32_t loopHead) {
    ctx->pc = loopHead;
    return runtime->chargeCycles(32);
}

}  // namespace demo

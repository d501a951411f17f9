/*
 * Answers guest file and system calls by reading arguments from the context's registers and
 * leaving a result in v0. The open, close, read, write and seek entries hand the unchanged context
 * to the fio handlers, which do the work. The others answer at once, and those that write to guest
 * memory translate the address first and return -1 if that fails. The only state kept between
 * calls is the pair of log counters.
 */
#include "stubs/fs_system_stubs.h"

#include <cstring>

#include "cdvd/fio_calls.h"
#include "runtime/guest_range.h"
#include "runtime/ps2_runtime.h"
#include "runtime/r5900_context.h"
#include "runtime/runtime_log.h"

namespace ps2_stubs {

namespace {

constexpr size_t kStatusRecordBytes = 128;
constexpr uint32_t kLoggedCalls = 8;

// Call counts of the two logging handlers; both run on the game thread only.
uint32_t gSetDefDevCalls = 0;
uint32_t gSetImaskCalls = 0;

// Shared by fstat and stat. a0, which says which file is meant, is not read, so the answer is the
// same for any file and the game sees a size and mode of 0.
void clearStatusRecord(uint8_t* rdram, R5900Context* ctx) {
    uint8_t* record = guest_range::guestRangeToHost(rdram, ctx->u32(kRegA1), kStatusRecordBytes);
    if (!record) {
        ctx->setV0Signed(-1);
        return;
    }
    std::memset(record, 0, kStatusRecordBytes);
    ctx->setV0(0);
}

// The counter is passed by reference, so each handler has its own 8 lines. It stops at the limit
// and therefore cannot wrap round and start logging again.
void logFirstCalls(uint32_t& calls, const char* line) {
    if (calls < kLoggedCalls) {
        RUNTIME_LOG("%s\n", line);
        ++calls;
    }
}

}  // namespace

void sceFsInit(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void sceFsReset(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }

void open(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { ps2_syscalls::fioOpen(rdram, ctx, runtime); }
void sceOpen(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { ps2_syscalls::fioOpen(rdram, ctx, runtime); }
void close(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { ps2_syscalls::fioClose(rdram, ctx, runtime); }
void sceClose(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    ps2_syscalls::fioClose(rdram, ctx, runtime);
}
void read(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { ps2_syscalls::fioRead(rdram, ctx, runtime); }
void sceRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { ps2_syscalls::fioRead(rdram, ctx, runtime); }
void write(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { ps2_syscalls::fioWrite(rdram, ctx, runtime); }
void sceWrite(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    ps2_syscalls::fioWrite(rdram, ctx, runtime);
}
void lseek(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { ps2_syscalls::fioLseek(rdram, ctx, runtime); }
void sceLseek(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    ps2_syscalls::fioLseek(rdram, ctx, runtime);
}

void fstat(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) { clearStatusRecord(rdram, ctx); }
void stat(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) { clearStatusRecord(rdram, ctx); }

void sceIoctl(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t request = ctx->u32(kRegA1);
    const uint32_t argument = ctx->u32(kRegA2);
    // Any other request, or a null argument address, is answered with 0 and leaves guest memory
    // alone, so the caller cannot tell it from a request that was carried out.
    if (request != 1 || argument == 0) {
        ctx->setV0(0);
        return;
    }
    uint8_t* word = guest_range::guestRangeToHost(rdram, argument, 4);
    if (!word) {
        ctx->setV0Signed(-1);
        return;
    }
    std::memset(word, 0, 4);
    ctx->setV0(0);
}

void cvFsSetDefDev(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    logFirstCalls(gSetDefDevCalls, "ps2_stub cvFsSetDefDev");
    ctx->setV0(0);
}

void builtin_set_imask(uint8_t*, R5900Context* ctx, PS2Runtime*) {
    logFirstCalls(gSetImaskCalls, "ps2_stub builtin_set_imask");
    ctx->setV0(0);
}

// Unlike the C library function of this name, it returns to its caller once the stop is requested,
// so v0 still gets a value.
void exit(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
    runtime->requestStop();
    ctx->setV0(0);
}

void getpid(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(1); }
void sceIDC(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void sceSDC(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void sceDevVif0Reset(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }
void sceDevVu0Reset(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }

}  // namespace ps2_stubs

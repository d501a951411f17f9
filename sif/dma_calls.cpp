// SIF DMA from the EE side: sceSifSetDma moves guest data into IOP memory
// record by record, sceSifGetOtherData moves IOP data into guest memory.
// Both check every range whole before any byte moves, tell the IOP side
// before and after each transfer, and answer 0 or -1 on a refusal.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "iop/types.h"
#include "sif/calls.h"
#include "sif/handlers.h"
#include "kernel/ps2_syscalls.h"
#include "runtime/guest_range.h"
#include "runtime/ps2_runtime.h"
#include "runtime/r5900_context.h"

namespace ps2_stubs {

namespace {

constexpr uint32_t kRecordSize = 16;
constexpr uint32_t kMaxRecords = 32;
constexpr uint32_t kMaxTransfer = 0x2000000;
constexpr uint32_t kSifDmaCause = 5;
constexpr uint32_t kOversizeLogLimit = 32;

struct DmaRecord {
    uint32_t source = 0;
    uint32_t destination = 0;
    int32_t size = 0;
};

// The host bytes of an EE range for a SIF transfer: every byte must be a
// scratchpad address or one with bit 30 clear, have host memory, and the
// range must not wrap the address space. Runs of host bytes, in order.
struct HostRun {
    uint8_t* host;
    uint32_t length;
};

bool sifGuestRuns(uint8_t* rdram, uint32_t address, uint32_t size, std::vector<HostRun>& runs) {
    runs.clear();
    if (rdram == nullptr || size == 0 || size - 1 > 0xFFFFFFFFu - address) return false;
    uint32_t done = 0;
    while (done < size) {
        const uint32_t at = address + done;
        if (!guest_range::isScratchpadAddress(at) && (at & 0x40000000u) != 0) return false;
        const guest_range::Location where = guest_range::locateGuestAddress(rdram, at);
        if (where.host == nullptr) return false;
        // Within one region; an RDRAM run also ends where bit 30 would turn on.
        uint32_t run = std::min(size - done, where.room);
        if (!guest_range::isScratchpadAddress(at)) run = std::min(run, 0x40000000u - (at & 0x3FFFFFFFu));
        runs.push_back({where.host, run});
        done += run;
    }
    return true;
}

bool readRecord(uint8_t* rdram, uint32_t address, DmaRecord& record) {
    const uint8_t* host = guest_range::guestRangeToHost(rdram, address, kRecordSize);
    if (host == nullptr) return false;
    std::memcpy(&record.source, host, 4);
    std::memcpy(&record.destination, host + 4, 4);
    std::memcpy(&record.size, host + 8, 4);
    return true;
}

std::mutex transferIdMutex;
uint32_t nextTransferId = 1;

// 1, 2, 3 and so on; 0 is never given.
uint32_t takeTransferId() {
    std::lock_guard<std::mutex> lock(transferIdMutex);
    uint32_t id = nextTransferId++;
    if (id == 0) {
        id = 1;
        nextTransferId = 2;
    }
    return id;
}

bool transferRecords(uint8_t* rdram, PS2Runtime& runtime, const std::vector<DmaRecord>& records) {
    std::vector<HostRun> runs;
    std::vector<uint8_t> bytes;
    for (const DmaRecord& record : records) {
        const uint32_t size = uint32_t(record.size);
        runtime.iopNotifyTransfer(rdram, kovu::iop::SifTransferNotice{0, 0, record.source, record.destination, size});
        if (!sifGuestRuns(rdram, record.source, size, runs)) return false;
        bytes.resize(size);
        size_t at = 0;
        for (const HostRun& run : runs) {
            std::memcpy(bytes.data() + at, run.host, run.length);
            at += run.length;
        }
        if (!runtime.iopWriteMemory(record.destination, bytes.data(), size)) return false;
        runtime.iopNotifyTransfer(rdram, kovu::iop::SifTransferNotice{0, 1, record.source, record.destination, size});
    }
    return true;
}

}  // namespace

void sceSifDmaStat(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0Signed(-1); }

void sceSifSetDma(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const uint32_t recordsAddress = ctx->u32(kRegA0);
    const uint32_t count = ctx->u32(kRegA1);
    if (recordsAddress == 0 || count < 1 || count > kMaxRecords || rdram == nullptr) return ctx->setV0(0);

    std::vector<DmaRecord> kept;
    std::vector<HostRun> runs;
    for (uint32_t i = 0; i < count; ++i) {
        DmaRecord record;
        if (!readRecord(rdram, recordsAddress + i * kRecordSize, record)) return ctx->setV0(0);
        if (record.size <= 0) continue;
        // Without an IOP side only empty transfers succeed.
        if (runtime == nullptr) return ctx->setV0(0);
        const uint32_t size = uint32_t(record.size);
        if (size > kMaxTransfer || !sifGuestRuns(rdram, record.source, size, runs) ||
            !runtime->iopCheckRange(record.destination, size)) {
            return ctx->setV0(0);
        }
        kept.push_back(record);
    }
    if (runtime != nullptr && !transferRecords(rdram, *runtime, kept)) return ctx->setV0(0);
    if (runtime != nullptr) ps2_syscalls::raiseInterrupt(rdram, runtime, kSifDmaCause);
    ctx->setV0Signed(int32_t(takeTransferId()));
}

void sceSifSetDChain(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }

void sceSifGetOtherData(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    const uint32_t recordAddress = ctx->u32(kRegA0);
    const uint32_t source = ctx->u32(kRegA1);
    const uint32_t destination = ctx->u32(kRegA2);
    const int32_t signedSize = ctx->s32(kRegA3);
    if (signedSize < 1) return ctx->setV0(0);
    const uint32_t size = uint32_t(signedSize);
    if (size > kMaxTransfer) {
        static std::atomic<uint32_t> logged{0};
        if (logged.fetch_add(1, std::memory_order_relaxed) < kOversizeLogLimit) {
            std::fprintf(stderr, "sceSifGetOtherData rejected oversized transfer size=0x%x\n", size);
        }
        return ctx->setV0Signed(-1);
    }
    if (runtime == nullptr) return ctx->setV0Signed(-1);
    runtime->iopNotifyTransfer(rdram, kovu::iop::SifTransferNotice{1, 0, source, destination, size});

    std::vector<HostRun> runs;
    if (!runtime->iopCheckRange(source, size) || !sifGuestRuns(rdram, destination, size, runs)) {
        return ctx->setV0Signed(-1);
    }
    std::vector<uint8_t> bytes(size);
    if (!runtime->iopReadMemory(source, bytes.data(), size)) return ctx->setV0Signed(-1);
    // The destination is checked again before the copy, after the IOP read.
    if (!sifGuestRuns(rdram, destination, size, runs)) return ctx->setV0Signed(-1);
    size_t at = 0;
    for (const HostRun& run : runs) {
        std::memcpy(run.host, bytes.data() + at, run.length);
        at += run.length;
    }
    if (uint8_t* record = guest_range::guestRangeToHost(rdram, recordAddress, 28)) {
        std::memcpy(record + 16, &source, 4);
        std::memcpy(record + 20, &destination, 4);
        std::memcpy(record + 24, &size, 4);
    }
    runtime->iopNotifyTransfer(rdram, kovu::iop::SifTransferNotice{1, 1, source, destination, size});
    ctx->setV0(0);
}

}  // namespace ps2_stubs

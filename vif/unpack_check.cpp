// VifUnpack::run: the choice between the fast kind and the generic way, and
// the check of VEK_UNPACKVERIFICA that runs both and keeps the generic
// result when they differ.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "vif/unpack.h"
#include "platform/env_switch.h"

namespace {

// Fields within their ranges reach at most 3 + 12 + 16 + 96 + 256 = 383; run() also reduces the
// number modulo this size, so it stays inside perKind.
constexpr uint32_t kKindNumbers = 512;
constexpr uint64_t kVerifiedFirstUnpacks = 64;
constexpr uint64_t kVerifyEvery = 256;
constexpr uint64_t kReportEvery = 1024;
constexpr double kReportSeconds = 5.0;
constexpr uint64_t kPrintedDifferences = 8;

// Counters shared by all threads without a lock. A report zeroes fast, generic, verified and
// differences, which therefore cover one interval; perKind, all and differencesSinceStart keep
// growing, and the sampling in run() relies on the first two.
struct UnpackCheck {
    std::array<std::atomic<uint64_t>, kKindNumbers> perKind{};
    std::atomic<uint64_t> all{0};
    std::atomic<uint64_t> fast{0};
    std::atomic<uint64_t> generic{0};
    std::atomic<uint64_t> verified{0};
    std::atomic<uint64_t> differences{0};
    std::atomic<uint64_t> differencesSinceStart{0};
    std::atomic<int64_t> lastReportNanos{0};  // 0 until the first call sets the clock
};

UnpackCheck& check() {
    static UnpackCheck state;
    return state;
}

bool checkEnabled() {
    // Read once, on the first call; a later change of the environment has no effect.
    static const bool enabled = platform::envStartsWithOne("VEK_UNPACKVERIFICA");
    return enabled;
}

int64_t nowNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void countAndReport(const VifUnpack& u, uint32_t kind, UnpackCheck& state) {
    // fetch_add returns 0 to exactly one caller, so a kind is announced once even when two threads
    // meet it together.
    const uint64_t seenBefore = state.perKind[kind].fetch_add(1, std::memory_order_relaxed);
    const uint64_t all = state.all.fetch_add(1, std::memory_order_relaxed) + 1;
    if (seenBefore == 0) {
        char name[16];
        std::printf("[vek-unpack] new kind %u: %s%s, mode %u, cl %u wl %u, %s\n", kind,
                    vifUnpackFormatName(u.vn, u.vl, name), u.mask ? " with mask" : "", u.mode, u.cl, u.wl,
                    VifUnpack::hasFastKind(u.formatIndex()) ? "fast way" : "generic way");
        std::fflush(stdout);
    }
    const int64_t now = nowNanos();
    int64_t last = 0;
    // Succeeds only while the stored time is still 0. Otherwise the exchange fails and loads the
    // previous report's time into last, which the interval below is measured from.
    if (state.lastReportNanos.compare_exchange_strong(last, now)) return;  // the first call sets the clock
    if (all % kReportEvery != 0) return;
    const double seconds = static_cast<double>(now - last) / 1e9;
    // The second exchange succeeds only if no other thread has reported since last was read, so
    // one thread prints and resets the interval's counters. Time is tested only at every 1024th
    // unpack, so a report can come well after five seconds.
    if (seconds < kReportSeconds || !state.lastReportNanos.compare_exchange_strong(last, now)) return;
    std::printf("[vek-unpack] last %.1f s: %llu fast, %llu generic, %llu checked against the old way, %llu "
                "differences (since the start %llu)\n",
                seconds, static_cast<unsigned long long>(state.fast.exchange(0)),
                static_cast<unsigned long long>(state.generic.exchange(0)),
                static_cast<unsigned long long>(state.verified.exchange(0)),
                static_cast<unsigned long long>(state.differences.exchange(0)),
                static_cast<unsigned long long>(state.differencesSinceStart.load()));
    std::fflush(stdout);
}

// Runs the generic way on a copy, the fast kind on the real memory, and keeps
// the generic result when the two differ.
void verify(const VifUnpack& u, uint32_t kind, const uint8_t* input, uint8_t* vu1Data, uint32_t* row,
            UnpackCheck& state) {
    // One buffer per thread, allocated on that thread's first check and reused, so concurrent
    // checks do not share it.
    thread_local std::vector<uint8_t> scratch(VifUnpack::kDataBytes);
    // Both ways must start from the same memory and ROW, so the copies are taken before runFast
    // changes the originals. Copying all 16384 bytes also lets the comparison catch a write
    // outside the intended target.
    std::memcpy(scratch.data(), vu1Data, VifUnpack::kDataBytes);
    uint32_t genericRow[4];
    std::memcpy(genericRow, row, sizeof(genericRow));
    u.runGeneric(input, scratch.data(), genericRow);
    const bool refused = !u.runFast(input, vu1Data, row);
    state.verified.fetch_add(1, std::memory_order_relaxed);

    // kDataBytes stands for no differing byte; a message showing 16384 means that only ROW
    // differed or the fast way refused.
    uint32_t firstDifferent = VifUnpack::kDataBytes;
    for (uint32_t i = 0; i < VifUnpack::kDataBytes; ++i) {
        if (scratch[i] != vu1Data[i]) {
            firstDifferent = i;
            break;
        }
    }
    const bool rowDiffers = std::memcmp(genericRow, row, sizeof(genericRow)) != 0;
    if (refused || rowDiffers || firstDifferent != VifUnpack::kDataBytes) {
        state.differences.fetch_add(1, std::memory_order_relaxed);
        const uint64_t before = state.differencesSinceStart.fetch_add(1, std::memory_order_relaxed);
        if (before < kPrintedDifferences) {
            std::printf("[vek-unpack] DIFFERENCE kind %u (vn %u vl %u mask %u mode %u cl %u wl %u num %u addr "
                        "0x%x): first different byte %u%s, the old way's result is kept\n",
                        kind, u.vn, u.vl, static_cast<unsigned>(u.mask), u.mode, u.cl, u.wl, u.num, u.address,
                        firstDifferent, refused ? " (fast way refused)" : "");
            std::fflush(stdout);
        }
        // Memory and ROW are replaced together, because ROW carries over into later unpacks. A
        // refusal also ends here, so the caller still gets a complete generic result.
        std::memcpy(vu1Data, scratch.data(), VifUnpack::kDataBytes);
        std::memcpy(row, genericRow, sizeof(genericRow));
    }
    state.fast.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

void VifUnpack::run(const uint8_t* input, uint8_t* vu1Data, uint32_t* row) const {
    if (!checkEnabled()) {
        // A refused runFast has written nothing, so the generic way starts from untouched memory
        // and ROW.
        if (!runFast(input, vu1Data, row)) runGeneric(input, vu1Data, row);
        return;
    }
    UnpackCheck& state = check();
    const uint32_t kind = vifUnpackKindNumber(*this) % kKindNumbers;
    // Must be read before countAndReport raises the count: the first 64 unpacks of a kind then see
    // 0 to 63 and are all checked, when one thread runs.
    const uint64_t seenBefore = state.perKind[kind].load(std::memory_order_relaxed);
    countAndReport(*this, kind, state);
    const uint64_t all = state.all.load(std::memory_order_relaxed);
    // The range tests come first because formatIndex() can alias: vn 4 with vl 0 gives 4, the
    // index of S-16.
    const bool fastExists = vn <= 3 && vl <= 3 && hasFastKind(formatIndex());
    // After its first 64, a kind is checked only when the total over all kinds is a multiple of
    // 256, such as 512. Other threads may raise that total before it is loaded, so the sampling is
    // approximate.
    if (fastExists && (seenBefore < kVerifiedFirstUnpacks || all % kVerifyEvery == 0)) {
        verify(*this, kind, input, vu1Data, row, state);
    } else if (runFast(input, vu1Data, row)) {
        state.fast.fetch_add(1, std::memory_order_relaxed);
    } else {
        runGeneric(input, vu1Data, row);
        state.generic.fetch_add(1, std::memory_order_relaxed);
    }
}

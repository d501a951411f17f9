#include "sif/guest_copy.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "runtime/guest_range.h"

namespace ps2_syscalls {

namespace {

constexpr uint32_t kClampMessageLimit = 8;
std::atomic<uint32_t> copyClampMessages{0};
std::atomic<uint32_t> zeroClampMessages{0};

bool takeMessage(std::atomic<uint32_t>& printed) {
    return printed.fetch_add(1, std::memory_order_relaxed) < kClampMessageLimit;
}

// Bytes from address on that the guest address rule maps to consecutive host
// bytes: to the end of the region, or 1 where every address folds onto guest
// address 0.
uint32_t runAt(uint32_t address, const guest_range::Location& where) {
    const bool foldsToZero = !guest_range::isScratchpadAddress(address) && address > 0x1FFFFFFFu &&
                             (address & 0x40000000u) != 0;
    return foldsToZero ? 1 : where.room;
}

}  // namespace

void copyGuestRangeClamped(uint8_t* rdram, uint32_t dst, uint32_t src, uint32_t count) {
    if (rdram == nullptr || count == 0) return;
    if (count > kSifCopyLimit) {
        if (takeMessage(copyClampMessages)) {
            std::fprintf(stderr, "[SifCallRpc] clamping copy size from %u to %u bytes (dst=0x%x src=0x%x)\n", count,
                         kSifCopyLimit, dst, src);
        }
        count = kSifCopyLimit;
    }
    // Whole runs inside both regions at a time; the guest address rule folds
    // every byte, so a run ends where either side leaves its region.
    uint32_t done = 0;
    while (done < count) {
        const guest_range::Location from = guest_range::locateGuestAddress(rdram, src + done);
        const guest_range::Location to = guest_range::locateGuestAddress(rdram, dst + done);
        if (from.host == nullptr || to.host == nullptr) return;
        const uint32_t run = std::min({count - done, runAt(src + done, from), runAt(dst + done, to)});
        if (from.region == to.region && to.offset > from.offset && to.offset - from.offset < run) {
            // The destination starts inside the source run: an ascending byte
            // copy repeats the bytes already copied.
            for (uint32_t i = 0; i < run; ++i) to.host[i] = from.host[i];
        } else {
            std::memmove(to.host, from.host, run);
        }
        done += run;
    }
}

void zeroGuestRangeClamped(uint8_t* rdram, uint32_t dst, uint32_t count) {
    if (rdram == nullptr || count == 0) return;
    if (count > kSifCopyLimit) {
        if (takeMessage(zeroClampMessages)) {
            std::fprintf(stderr, "[SifCallRpc] clamping zero size from %u to %u bytes (dst=0x%x)\n", count,
                         kSifCopyLimit, dst);
        }
        count = kSifCopyLimit;
    }
    uint32_t done = 0;
    while (done < count) {
        const guest_range::Location to = guest_range::locateGuestAddress(rdram, dst + done);
        if (to.host == nullptr) return;
        const uint32_t run = std::min(count - done, runAt(dst + done, to));
        std::memset(to.host, 0, run);
        done += run;
    }
}

}  // namespace ps2_syscalls

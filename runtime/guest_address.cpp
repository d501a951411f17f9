#include "runtime/guest_address.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>

#include "runtime/guest_range.h"

namespace ps2_stubs {

namespace {
constexpr uint32_t kClampLinesPerName = 16;
}

uint8_t* guestAddressToHost(uint8_t* rdram, uint32_t address) {
    return guest_range::locateGuestAddress(rdram, address).host;
}

uint32_t guestAddressRoom(uint32_t address) {
    return guest_range::locateGuestAddress(nullptr, nullptr, address).room;
}

namespace {

// Above 0x1FFFFFFF with bit 30 set, outside the scratchpad: RDRAM address 0.
bool foldsToRdramZero(uint32_t address) {
    return !guest_range::isScratchpadAddress(address) && address > 0x1FFFFFFFu && (address & 0x40000000u) != 0;
}

// Where the run of addresses that decode like address ends (exclusive).
uint64_t runEnd(uint32_t address) {
    if (foldsToRdramZero(address)) {
        // Folded addresses run to the next change of the rule: the start of
        // the scratchpad, or the end of the 1 GB quarter (bit 30 clears).
        const uint64_t quarterEnd = (uint64_t(address) | 0x3FFFFFFFu) + 1;
        const uint64_t scratchpadStart = (address & 0x80000000u) | 0x70000000u;
        return address < scratchpadStart ? std::min(quarterEnd, scratchpadStart) : quarterEnd;
    }
    return std::min<uint64_t>(uint64_t(address) + guestAddressRoom(address), 0x100000000ull);
}

}  // namespace

size_t guestByteRun(uint32_t address, size_t wanted) {
    // Folded addresses all read one byte: a byte-by-byte walk takes them one at a time.
    const uint64_t run = foldsToRdramZero(address) ? 1 : runEnd(address) - address;
    return static_cast<size_t>(std::min<uint64_t>(run, wanted));
}

GuestPiece guestPieceAt(uint8_t* rdram, uint32_t address, size_t wanted) {
    GuestPiece piece;
    piece.host = guestAddressToHost(rdram, address);
    piece.repeated = foldsToRdramZero(address);
    piece.length = static_cast<size_t>(std::min<uint64_t>(runEnd(address) - address, wanted));
    return piece;
}

uint32_t clampGuestMemOp(uint32_t size, const char* name) {
    // Built on first use and never destroyed: handlers may run during teardown.
    static std::mutex* clampMutex = new std::mutex();
    static std::map<std::string, uint32_t>* clampCounts = new std::map<std::string, uint32_t>();
    const std::string key = name ? name : "memop";
    uint32_t count;
    {
        std::lock_guard<std::mutex> lock(*clampMutex);
        count = ++(*clampCounts)[key];
    }
    if (count <= kClampLinesPerName) {
        std::fprintf(stderr, "[%s] size clamp from 0x%x to 0x%x\n", key.c_str(), size, kGuestMemOpLimit);
        std::fflush(stderr);
    }
    return kGuestMemOpLimit;
}

uint32_t hostPtrToPs2Addr(uint8_t* rdram, const void* hostPointer) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(rdram);
    const uintptr_t offset = reinterpret_cast<uintptr_t>(hostPointer) - base;
    if (offset < guest_range::kRdramSize) return static_cast<uint32_t>(offset);
    std::fprintf(stderr, "Warning: hostPtrToPs2Addr failed - host pointer %p is outside rdram range [%p, %p)\n",
                 hostPointer, reinterpret_cast<const void*>(base),
                 reinterpret_cast<const void*>(base + guest_range::kRdramSize));
    std::fflush(stderr);
    return 0;
}

}  // namespace ps2_stubs

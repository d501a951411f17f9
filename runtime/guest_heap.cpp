// The runtime's guest heap, a first-fit list of blocks over one range of
// RDRAM, and the invocation-stack area from which nested guest calls get
// their stacks. Each has a mutex of its own.

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/guest_range.h"
#include "runtime/ps2_runtime.h"

namespace {

constexpr uint32_t kHeapCeiling = 0x1F00000;
constexpr uint32_t kDefaultHeapBase = 0x100000;
constexpr uint32_t kMinAlignment = 16;
constexpr uint32_t kLargestRequest = 0xFFFFFFF0;
constexpr uint32_t kRdramSize = 0x2000000;
constexpr uint32_t kRdramMask = kRdramSize - 1;

using Blocks = std::vector<GuestHeapBlock>;

uint32_t roundUp16(uint32_t value) { return (value + 15) & ~15u; }

// A power of two above 16 is used as asked; anything else means 16.
uint32_t effectiveAlignment(uint32_t alignment) {
    const bool powerOfTwo = alignment != 0 && (alignment & (alignment - 1)) == 0;
    return powerOfTwo && alignment > kMinAlignment ? alignment : kMinAlignment;
}

uint32_t clampBase(uint32_t base) {
    uint32_t offset = base & kRdramMask;
    if (offset >= kHeapCeiling) offset = kHeapCeiling;
    return roundUp16(offset);
}

uint32_t clampEnd(uint32_t end) { return end >= 1 && end <= kHeapCeiling ? end : kHeapCeiling; }

Blocks::iterator findAllocated(Blocks& blocks, uint32_t address) {
    for (auto it = blocks.begin(); it != blocks.end(); ++it) {
        if (it->address == address && !it->free) return it;
    }
    return blocks.end();
}

void mergeFreeNeighbours(Blocks& blocks) {
    for (size_t i = 0; i + 1 < blocks.size();) {
        GuestHeapBlock& first = blocks[i];
        const GuestHeapBlock& second = blocks[i + 1];
        if (first.free && second.free && first.address + first.size == second.address) {
            first.size += second.size;
            blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        } else {
            ++i;
        }
    }
}

// First fit: carves g bytes at an f-aligned address out of the lowest free
// block that holds them. Answers 0 when none does; address 0 itself is never
// handed out, since 0 is the failure answer (a heap based at 0 would
// otherwise lose its first block).
uint32_t allocateFirstFit(Blocks& blocks, uint32_t& highWater, uint32_t g, uint32_t f) {
    for (size_t i = 0; i < blocks.size(); ++i) {
        const GuestHeapBlock block = blocks[i];
        if (!block.free) continue;
        const uint64_t start = block.address;
        const uint64_t end = start + block.size;
        const uint64_t aligned = (std::max<uint64_t>(start, 1) + f - 1) & ~uint64_t{f - 1};
        if (aligned + g > end) continue;

        const uint32_t a = static_cast<uint32_t>(aligned);
        Blocks pieces;
        if (aligned > start) pieces.push_back({block.address, static_cast<uint32_t>(aligned - start), 1});
        pieces.push_back({a, g, 0});
        if (aligned + g < end) pieces.push_back({a + g, static_cast<uint32_t>(end - aligned - g), 1});
        blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(i));
        blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(i), pieces.begin(), pieces.end());

        if (a + g > highWater) highWater = a + g;
        return a;
    }
    return 0;
}

// Rebuilds the list as one free block over [base, end); an empty range leaves
// an empty heap with base and end 0.
void buildHeap(PS2Runtime& rt, uint32_t base, uint32_t end) {
    rt.heapBlocks.clear();
    if (base < end) {
        rt.heapBlocks.push_back({base, end - base, 1});
    } else {
        base = end = 0;
    }
    rt.heapBase = rt.heapHighWater = base;
    rt.heapEnd = end;
    rt.heapReady = true;
}

void ensureHeapBuilt(PS2Runtime& rt) {
    if (rt.heapReady) return;
    const uint32_t base = rt.heapRequestedBase == 0 ? kDefaultHeapBase : clampBase(rt.heapRequestedBase);
    buildHeap(rt, base, kHeapCeiling);
}

}  // namespace

void PS2Runtime::setGuestHeapRange(uint32_t base, uint32_t end) {
    std::lock_guard<std::mutex> lock(heapMutex);
    heapRequestedBase = base;
    const uint32_t clamped = clampBase(base);
    const uint32_t start = clamped != 0 ? clamped : (base == 0 ? kDefaultHeapBase : 0);
    const uint32_t limit = clampEnd(end);
    if (start < limit) {
        buildHeap(*this, start, limit);
    } else {
        buildHeap(*this, clamped, kHeapCeiling);
    }
    heapLocked = true;
}

void PS2Runtime::setupGuestHeap(uint32_t base, uint32_t end) {
    std::lock_guard<std::mutex> lock(heapMutex);
    if (heapLocked) return;
    if ((base & kRdramMask) != 0) {
        heapRequestedBase = clampBase(base);
    } else if (heapRequestedBase == 0) {
        heapRequestedBase = kDefaultHeapBase;
    }
    const uint32_t start = clampBase(heapRequestedBase);
    const uint32_t limit = clampEnd(end);
    buildHeap(*this, start, start < limit ? limit : kHeapCeiling);
}

uint32_t PS2Runtime::guestMalloc(uint32_t size, uint32_t alignment) {
    std::lock_guard<std::mutex> lock(heapMutex);
    ensureHeapBuilt(*this);
    if (size == 0 || size > kLargestRequest || heapBlocks.empty()) return 0;
    return allocateFirstFit(heapBlocks, heapHighWater, roundUp16(size), effectiveAlignment(alignment));
}

uint32_t PS2Runtime::guestCalloc(uint32_t count, uint32_t size, uint32_t alignment) {
    if (count == 0 || size == 0) return 0;
    const uint64_t total = uint64_t{count} * size;
    if (total > UINT32_MAX) return 0;
    const uint32_t address = guestMalloc(static_cast<uint32_t>(total), alignment);
    if (address == 0) return 0;
    if (uint8_t* host = guest_range::guestRangeToHost(memory.getRDRAM(), address, total)) {
        std::memset(host, 0, total);
    }
    return address;
}

uint32_t PS2Runtime::guestRealloc(uint32_t address, uint32_t size, uint32_t alignment) {
    if (address == 0) return guestMalloc(size, alignment);
    if (size == 0) {
        guestFree(address);
        return 0;
    }
    if (size > kLargestRequest) return 0;

    std::lock_guard<std::mutex> lock(heapMutex);
    ensureHeapBuilt(*this);
    auto block = findAllocated(heapBlocks, address & kRdramMask);
    if (block == heapBlocks.end()) return 0;

    const uint32_t blockAddress = block->address;
    const uint32_t oldSize = block->size;
    const uint32_t wanted = roundUp16(size);
    if (wanted == oldSize) return address;

    if (wanted < oldSize) {
        block->size = wanted;
        heapBlocks.insert(block + 1, GuestHeapBlock{blockAddress + wanted, oldSize - wanted, 1});
        mergeFreeNeighbours(heapBlocks);
        return address;
    }

    auto next = block + 1;
    if (next != heapBlocks.end() && next->free && next->address == blockAddress + oldSize &&
        uint64_t{oldSize} + next->size >= wanted) {
        const uint32_t growth = wanted - oldSize;
        block->size = wanted;
        if (next->size == growth) {
            heapBlocks.erase(next);
        } else {
            next->address += growth;
            next->size -= growth;
        }
        if (blockAddress + wanted > heapHighWater) heapHighWater = blockAddress + wanted;
        return address;
    }

    const uint32_t moved = allocateFirstFit(heapBlocks, heapHighWater, wanted, effectiveAlignment(alignment));
    if (moved == 0) return 0;
    uint8_t* rdram = memory.getRDRAM();
    const size_t copyBytes = std::min(size, oldSize);
    uint8_t* from = guest_range::guestRangeToHost(rdram, blockAddress, copyBytes);
    uint8_t* to = guest_range::guestRangeToHost(rdram, moved, copyBytes);
    if (from != nullptr && to != nullptr) std::memmove(to, from, copyBytes);
    auto old = findAllocated(heapBlocks, blockAddress);
    if (old != heapBlocks.end()) old->free = 1;
    mergeFreeNeighbours(heapBlocks);
    return moved;
}

void PS2Runtime::guestFree(uint32_t address) {
    if (address == 0) return;
    std::lock_guard<std::mutex> lock(heapMutex);
    ensureHeapBuilt(*this);
    auto block = findAllocated(heapBlocks, address & kRdramMask);
    if (block == heapBlocks.end()) return;
    block->free = 1;
    mergeFreeNeighbours(heapBlocks);
}

uint32_t PS2Runtime::guestHeapBase() {
    std::lock_guard<std::mutex> lock(heapMutex);
    return heapReady ? heapBase : heapRequestedBase;
}

uint32_t PS2Runtime::guestHeapEnd() {
    std::lock_guard<std::mutex> lock(heapMutex);
    return heapReady ? heapEnd : heapRequestedBase;
}

uint32_t PS2Runtime::guestHeapBreak() {
    std::lock_guard<std::mutex> lock(heapMutex);
    return heapReady ? heapHighWater : heapRequestedBase;
}

void PS2Runtime::setInvocationStackArea(uint32_t start, uint32_t top) {
    std::lock_guard<std::mutex> lock(stackAreaMutex);
    stackAreaStart = std::min(start, kRdramSize);
    stackAreaTop = std::min(top, kRdramSize);
}

uint32_t PS2Runtime::allocInvocationStack(uint32_t size, uint32_t alignment) {
    std::lock_guard<std::mutex> lock(stackAreaMutex);
    if (size == 0) return 0;
    const uint32_t rounded = size > kLargestRequest ? 0xFFFFFFFFu : roundUp16(size);
    const uint32_t top = stackAreaTop >= kRdramSize ? kRdramSize : (stackAreaTop & ~15u);
    if (rounded >= top) return 0;
    const uint32_t bottom = (top - rounded) & ~(effectiveAlignment(alignment) - 1);
    if (bottom < stackAreaStart || bottom >= top) return 0;
    stackAreaTop = bottom;
    return top - 16;
}

// The guest heap and the invocation-stack area, and PS2Runtime's entries to
// them.

#include "runtime/guest_heap.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/guest_range.h"
#include "runtime/ps2_runtime.h"

namespace {

constexpr uint32_t kHeapCeiling = GuestHeap::kCeiling;
constexpr uint32_t kDefaultHeapBase = GuestHeap::kDefaultBase;
constexpr uint32_t kMinAlignment = 16;
// The largest multiple of 16 in 32 bits. For anything above it roundUp16 would wrap to 0, so
// callers must test the size against this before rounding.
constexpr uint32_t kLargestRequest = 0xFFFFFFF0;
constexpr uint32_t kRdramSize = 0x2000000;
constexpr uint32_t kRdramMask = kRdramSize - 1;

using Blocks = std::vector<GuestHeapBlock>;

uint32_t roundUp16(uint32_t value) { return (value + 15) & ~15u; }

// A power of two above 16 is used as asked; anything else means 16.
uint32_t effectiveAlignment(uint32_t alignment) {
    // The result is used to build masks such as f - 1, which work only for powers of two. So 64
    // stays 64, while 0, 8 and 24 become 16.
    const bool powerOfTwo = alignment != 0 && (alignment & (alignment - 1)) == 0;
    return powerOfTwo && alignment > kMinAlignment ? alignment : kMinAlignment;
}

// Reduces an address to its RDRAM offset, so 0x80200000 becomes 0x200000. Offsets past the ceiling
// become the ceiling, which is itself a multiple of 16, so the final rounding can't pass it.
uint32_t clampBase(uint32_t base) {
    uint32_t offset = base & kRdramMask;
    if (offset >= kHeapCeiling) offset = kHeapCeiling;
    return roundUp16(offset);
}

// Unlike the base, the end is not masked: 0 and anything above the ceiling both mean the ceiling.
uint32_t clampEnd(uint32_t end) { return end >= 1 && end <= kHeapCeiling ? end : kHeapCeiling; }

// Matches only the exact start of a block in use. An address inside a block, or one already freed,
// finds nothing, which makes free ignore it and realloc answer 0.
Blocks::iterator findAllocated(Blocks& blocks, uint32_t address) {
    for (auto it = blocks.begin(); it != blocks.end(); ++it) {
        if (it->address == address && !it->free) return it;
    }
    return blocks.end();
}

// Depends on the list being in address order, since it compares only adjacent entries. After a
// merge the index stays put, so three free blocks in a row become one in a single pass.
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
        // Worked in 64 bits so that neither the rounding nor the end test below can wrap. For a
        // free block from 0x100010 to 0x101000 with f = 64 and g = 32, the address is 0x100040.
        // That leaves free pieces of 0x30 bytes before it and 0xFA0 bytes after it.
        const uint64_t aligned = (std::max<uint64_t>(start, 1) + f - 1) & ~uint64_t{f - 1};
        if (aligned + g > end) continue;

        const uint32_t a = static_cast<uint32_t>(aligned);
        Blocks pieces;
        if (aligned > start) pieces.push_back({block.address, static_cast<uint32_t>(aligned - start), 1});
        pieces.push_back({a, g, 0});
        if (aligned + g < end) pieces.push_back({a + g, static_cast<uint32_t>(end - aligned - g), 1});
        // The pieces take the old block's place in the list, which keeps the address order that
        // merging and growing in place rely on.
        blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(i));
        blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(i), pieces.begin(), pieces.end());

        // The mark only rises here and freeing never lowers it; it goes back down only when the
        // heap is rebuilt or its state replaced.
        if (a + g > highWater) highWater = a + g;
        return a;
    }
    return 0;
}

// Rebuilds the list as one free block over [base, end); an empty range leaves
// an empty heap with base and end 0.
void buildHeap(GuestHeap::State& heap, uint32_t base, uint32_t end) {
    // Forgets every earlier allocation, so addresses handed out before a rebuild no longer match a
    // block unless they are handed out again.
    heap.blocks.clear();
    if (base < end) {
        heap.blocks.push_back({base, end - base, 1});
    } else {
        base = end = 0;
    }
    heap.base = heap.highWater = base;
    heap.end = end;
    // Set for an empty heap too, so ensureHeapBuilt doesn't replace it with a default one; malloc
    // then answers 0.
    heap.ready = true;
}

// Builds the heap on first use, from requestedBase alone, so a base chosen earlier takes effect
// only through that field. The caller must hold the heap's lock.
void ensureHeapBuilt(GuestHeap::State& heap) {
    if (heap.ready) return;
    const uint32_t base = heap.requestedBase == 0 ? kDefaultHeapBase : clampBase(heap.requestedBase);
    buildHeap(heap, base, kHeapCeiling);
}

}  // namespace

// --- GuestHeap ----------------------------------------------------------------

void GuestHeap::setRange(uint32_t base, uint32_t end) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.requestedBase = base;
    const uint32_t clamped = clampBase(base);
    // A base of exactly 0 asks for the default, while an address such as 0x80000000, whose offset
    // is 0, really means offset 0.
    const uint32_t start = clamped != 0 ? clamped : (base == 0 ? kDefaultHeapBase : 0);
    const uint32_t limit = clampEnd(end);
    if (start < limit) {
        buildHeap(state_, start, limit);
    } else {
        // When the end doesn't lie above the start, the end is dropped and the heap runs from the
        // clamped base to the ceiling.
        buildHeap(state_, clamped, kHeapCeiling);
    }
    // From here on setup() returns without effect until setLocked(false) or setState lifts the
    // lock.
    state_.locked = true;
}

void GuestHeap::setup(uint32_t base, uint32_t end) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_.locked) return;
    // A base with offset 0 means "no preference": an earlier requested base is kept, and the
    // default is used only when there is none.
    if ((base & kRdramMask) != 0) {
        state_.requestedBase = clampBase(base);
    } else if (state_.requestedBase == 0) {
        state_.requestedBase = kDefaultHeapBase;
    }
    const uint32_t start = clampBase(state_.requestedBase);
    const uint32_t limit = clampEnd(end);
    buildHeap(state_, start, start < limit ? limit : kHeapCeiling);
}

void GuestHeap::placeAbove(uint32_t base) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_.ready) return;
    // Builds no block list and leaves ready false. The first malloc, realloc or free builds it
    // from requestedBase, and rounds the base up to 16 only then.
    state_.base = state_.highWater = state_.requestedBase = std::min(base, kHeapCeiling);
    state_.end = kHeapCeiling;
}

uint32_t GuestHeap::malloc(uint32_t size, uint32_t alignment) {
    std::lock_guard<std::mutex> lock(mutex_);
    ensureHeapBuilt(state_);
    // The size limit is tested before roundUp16 runs below, because a wrapped size of 0 would
    // otherwise look easy to satisfy.
    if (size == 0 || size > kLargestRequest || state_.blocks.empty()) return 0;
    return allocateFirstFit(state_.blocks, state_.highWater, roundUp16(size), effectiveAlignment(alignment));
}

uint32_t GuestHeap::calloc(uint8_t* rdram, uint32_t count, uint32_t size, uint32_t alignment) {
    if (count == 0 || size == 0) return 0;
    // Multiplied in 64 bits: 0x10000 elements of 0x10000 bytes give 0x100000000 and are refused,
    // where a 32-bit product would wrap to 0.
    const uint64_t total = uint64_t{count} * size;
    if (total > UINT32_MAX) return 0;
    // Called without holding the lock, since malloc takes the same non-recursive mutex. The block
    // already belongs to this caller, so it can be zeroed after the lock is released.
    const uint32_t address = malloc(static_cast<uint32_t>(total), alignment);
    if (address == 0) return 0;
    if (uint8_t* host = guest_range::guestRangeToHost(rdram, address, total)) std::memset(host, 0, total);
    return address;
}

uint32_t GuestHeap::realloc(uint8_t* rdram, uint32_t address, uint32_t size, uint32_t alignment) {
    // Both this branch and the size 0 branch come before the lock, because malloc and free lock
    // the mutex themselves.
    if (address == 0) return malloc(size, alignment);
    if (size == 0) {
        free(address);
        return 0;
    }
    // A failed realloc answers 0 and leaves the old block allocated with its contents, here and at
    // the later failure exits.
    if (size > kLargestRequest) return 0;

    std::lock_guard<std::mutex> lock(mutex_);
    ensureHeapBuilt(state_);
    Blocks& blocks = state_.blocks;
    auto block = findAllocated(blocks, address & kRdramMask);
    if (block == blocks.end()) return 0;

    const uint32_t blockAddress = block->address;
    const uint32_t oldSize = block->size;
    const uint32_t wanted = roundUp16(size);
    if (wanted == oldSize) return address;

    if (wanted < oldSize) {
        // The size is set before the insert, which may move the vector's storage and invalidate
        // the iterator. Shrinking a 0x100-byte block to 0x35 bytes keeps 0x40 and frees 0xC0,
        // which then joins a free block that follows.
        block->size = wanted;
        blocks.insert(block + 1, GuestHeapBlock{blockAddress + wanted, oldSize - wanted, 1});
        mergeFreeNeighbours(blocks);
        return address;
    }

    auto next = block + 1;
    // Grows in place when the next block is free, touches this one and is large enough. Nothing is
    // copied and the address stays, so the alignment argument plays no part here.
    if (next != blocks.end() && next->free && next->address == blockAddress + oldSize &&
        uint64_t{oldSize} + next->size >= wanted) {
        const uint32_t growth = wanted - oldSize;
        block->size = wanted;
        // A neighbour used up exactly is removed, so that no block of size 0 stays in the list.
        if (next->size == growth) {
            blocks.erase(next);
        } else {
            next->address += growth;
            next->size -= growth;
        }
        if (blockAddress + wanted > state_.highWater) state_.highWater = blockAddress + wanted;
        return address;
    }

    // The old block is still marked in use during the search, so the new one can't overlap it. The
    // search edits the vector and invalidates block and next, hence the saved address and size and
    // the second findAllocated below.
    const uint32_t moved = allocateFirstFit(blocks, state_.highWater, wanted, effectiveAlignment(alignment));
    if (moved == 0) return 0;
    const size_t copyBytes = std::min(size, oldSize);
    uint8_t* from = guest_range::guestRangeToHost(rdram, blockAddress, copyBytes);
    uint8_t* to = guest_range::guestRangeToHost(rdram, moved, copyBytes);
    if (from != nullptr && to != nullptr) std::memmove(to, from, copyBytes);
    auto old = findAllocated(blocks, blockAddress);
    if (old != blocks.end()) old->free = 1;
    mergeFreeNeighbours(blocks);
    return moved;
}

void GuestHeap::free(uint32_t address) {
    if (address == 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Even a free may be the first call to reach the heap, and building it here fixes its base: a
    // later placeAbove has no effect.
    ensureHeapBuilt(state_);
    auto block = findAllocated(state_.blocks, address & kRdramMask);
    if (block == state_.blocks.end()) return;
    block->free = 1;
    mergeFreeNeighbours(state_.blocks);
}

uint32_t GuestHeap::base() {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_.ready ? state_.base : state_.requestedBase;
}

uint32_t GuestHeap::end() {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_.ready ? state_.end : state_.requestedBase;
}

uint32_t GuestHeap::breakAddress() {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_.ready ? state_.highWater : state_.requestedBase;
}

bool GuestHeap::isLocked() {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_.locked;
}

void GuestHeap::setLocked(bool locked) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.locked = locked;
}

GuestHeap::State GuestHeap::state() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A copy made under the lock, so the caller can read it while other threads go on allocating.
    return state_;
}

void GuestHeap::setState(const State& state) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = state;
}

// --- GuestStackArea -----------------------------------------------------------

void GuestStackArea::setRange(uint32_t start, uint32_t top) {
    std::lock_guard<std::mutex> lock(mutex_);
    start_ = std::min(start, kRdramSize);
    top_ = std::min(top, kRdramSize);
}

uint32_t GuestStackArea::allocate(uint32_t size, uint32_t alignment) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (size == 0) return 0;
    // Sizes that would wrap to 0 when rounded become the largest value instead, which the test
    // against top below refuses.
    const uint32_t rounded = size > kLargestRequest ? 0xFFFFFFFFu : roundUp16(size);
    const uint32_t top = top_ >= kRdramSize ? kRdramSize : (top_ & ~15u);
    if (rounded >= top) return 0;
    // Rounding the bottom down can only enlarge the stack. With the default area, 0x4000 bytes
    // give bottom 0x1FFC000 and the answer 0x1FFFFF0, and the next stack is carved below
    // 0x1FFC000.
    const uint32_t bottom = (top - rounded) & ~(effectiveAlignment(alignment) - 1);
    if (bottom < start_ || bottom >= top) return 0;
    // Moves only after all tests have passed, so a refused request costs nothing. Stacks are not
    // returned one by one; setRange is what moves the top up again.
    top_ = bottom;
    return top - 16;
}

uint32_t GuestStackArea::start() {
    std::lock_guard<std::mutex> lock(mutex_);
    return start_;
}

uint32_t GuestStackArea::top() {
    std::lock_guard<std::mutex> lock(mutex_);
    return top_;
}

// --- PS2Runtime's entries -------------------------------------------------------

void PS2Runtime::setGuestHeapRange(uint32_t base, uint32_t end) { heap.setRange(base, end); }

void PS2Runtime::setupGuestHeap(uint32_t base, uint32_t end) { heap.setup(base, end); }

uint32_t PS2Runtime::guestMalloc(uint32_t size, uint32_t alignment) { return heap.malloc(size, alignment); }

uint32_t PS2Runtime::guestCalloc(uint32_t count, uint32_t size, uint32_t alignment) {
    return heap.calloc(memory.getRDRAM(), count, size, alignment);
}

uint32_t PS2Runtime::guestRealloc(uint32_t address, uint32_t size, uint32_t alignment) {
    return heap.realloc(memory.getRDRAM(), address, size, alignment);
}

void PS2Runtime::guestFree(uint32_t address) { heap.free(address); }

uint32_t PS2Runtime::guestHeapBase() { return heap.base(); }

uint32_t PS2Runtime::guestHeapEnd() { return heap.end(); }

uint32_t PS2Runtime::guestHeapBreak() { return heap.breakAddress(); }

void PS2Runtime::setInvocationStackArea(uint32_t start, uint32_t top) { stackArea.setRange(start, top); }

uint32_t PS2Runtime::allocInvocationStack(uint32_t size, uint32_t alignment) {
    return stackArea.allocate(size, alignment);
}

/*
 * Brings up and tears down the guest's memory blocks, and keeps the state around them: GS
 * privileged registers, TLB, code regions and pending interrupts. The raw pointers are views of
 * the owning blocks, or of VU1 memory borrowed from the engine table, and must be set and cleared
 * together with them. The VIF worker has to be stopped before the blocks go, which both the
 * destructor and initialize do first. Code regions and pending interrupts each have a mutex, and
 * an atomic summary that is updated while it is held.
 */
#include "runtime/guest_memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "runtime/guest_range.h"
#include "runtime/runtime_log.h"
#include "runtime/vu1_engine_table.h"

namespace {

// indexOf answers a position in this table and the register words are indexed the same way, so the
// order of the entries matters as much as their values.
constexpr uint32_t kGsRegisterAddresses[kGsPrivilegedCount] = {
    0x12000000, 0x12000010, 0x12000020, 0x12000030, 0x12000040, 0x12000050, 0x12000060,
    0x12000070, 0x12000080, 0x12000090, 0x120000A0, 0x120000B0, 0x120000C0, 0x120000D0,
    0x120000E0, 0x12001000, 0x12001010, 0x12001040, 0x12001080,
};

constexpr uint64_t kDefaultDispfb = 0x1400;                  // width 10: 640 pixels
// The high word holds the width minus one in its low 12 bits (0x27F is 639) and the height minus
// one above them (0x1BF is 447).
constexpr uint64_t kDefaultDisplay = 0x001BF27F00000000ull;  // 640 x 448

// Zeroed by the system (calloc maps fresh pages for large blocks); throws
// std::bad_alloc when there is no memory.
uint8_t* allocateZeroed(size_t size) {
    // calloc may answer null for 0 bytes, which would be mistaken for running out of memory, so at
    // least one byte is requested.
    void* block = std::calloc(size != 0 ? size : 1, 1);
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<uint8_t*>(block);
}

std::string hexText(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%x", value);
    return text;
}

}  // namespace

// --- GS privileged registers -------------------------------------------------

int GsPrivilegedRegisters::indexOf(uint32_t address) {
    for (uint32_t i = 0; i < kGsPrivilegedCount; ++i) {
        if (kGsRegisterAddresses[i] == address) return static_cast<int>(i);
    }
    return -1;
}

// Replaces only the bits in mask: 0x1234 written with value 0xFF and mask 0xFF becomes 0x12FF. A
// load followed by a plain store could lose another thread's change to the other bits.
void GsPrivilegedRegisters::writeMasked(GsPrivilegedIndex index, uint64_t value, uint64_t mask) {
    std::atomic<uint64_t>& word = words[index];
    uint64_t old = word.load(std::memory_order_relaxed);
    // A failed exchange reloads old, so each retry merges into the current value.
    while (!word.compare_exchange_weak(old, (old & ~mask) | (value & mask), std::memory_order_acq_rel,
                                       std::memory_order_relaxed)) {
    }
}

void GsPrivilegedRegisters::writeFromGuest(GsPrivilegedIndex index, uint64_t value, uint64_t mask) {
    if (index != kGsCsr) {
        writeMasked(index, value, mask);
        return;
    }
    // The two lowest CSR bits are cleared by writing 1 and left alone by writing 0; the other bits
    // are replaced as usual. With both set, writing 1 under a full mask leaves 2.
    constexpr uint64_t kWriteOneToClear = 0x3;
    const uint64_t clear = value & mask & kWriteOneToClear;
    const uint64_t replace = mask & ~kWriteOneToClear;
    std::atomic<uint64_t>& word = words[index];
    uint64_t old = word.load(std::memory_order_relaxed);
    while (!word.compare_exchange_weak(old, ((old & ~replace) | (value & replace)) & ~clear,
                                       std::memory_order_acq_rel, std::memory_order_relaxed)) {
    }
}

void GsPrivilegedRegisters::reset() {
    // Clears every word first, then gives both display circuits a usable mode, so the picture has
    // a size before the guest programs one.
    for (auto& word : words) word.store(0, std::memory_order_relaxed);
    store(kGsDispfb1, kDefaultDispfb);
    store(kGsDispfb2, kDefaultDispfb);
    store(kGsDisplay1, kDefaultDisplay);
    store(kGsDisplay2, kDefaultDisplay);
}

// --- lifecycle ---------------------------------------------------------------

GuestMemory::GuestMemory() = default;

GuestMemory::~GuestMemory() {
    // Must come before releaseBlocks, or the worker could still be using memory that is being
    // freed.
    stopVifWorker();
    releaseBlocks();
}

// The VIF1 worker's thread belongs to this object, whose destructor stops it;
// the worker's body is the graphics data path's (vif/worker.cpp).
void GuestMemory::stopVifWorker() {
    {
        std::lock_guard<std::mutex> lock(vifWorkerMutex_);
        vifWorkerStopping_ = true;
    }
    // Notified and joined with the mutex released: a worker that needs it to wake up and see the
    // flag would otherwise wait for this thread while this thread waits for it.
    vifWorkerWake_.notify_all();
    // The joinable test lets this run when no worker was ever started, as in the first initialize.
    if (vifWorker_.joinable()) vifWorker_.join();
    std::lock_guard<std::mutex> lock(vifWorkerMutex_);
    // With the thread gone, the state goes back to that of a worker never started, so another can
    // be started later. Work still queued is dropped, not carried out, and the busy and in-flight
    // counts are zeroed to match.
    vifWorkerStopping_ = false;
    vifWorkerQueue_.clear();
    vifWorkerStarted_.store(false, std::memory_order_release);
    vu1Busy.store(0, std::memory_order_release);
    framesInFlight.store(0, std::memory_order_release);
}

void GuestMemory::releaseBlocks() {
    // Withdraws the published scratchpad only if it is this object's, so destroying one
    // GuestMemory leaves another's in place. It must happen before the block is freed.
    if (scratchpad != nullptr && guest_range::publishedScratchpad() == scratchpad) {
        guest_range::publishScratchpad(nullptr);
    }
    rdramBlock_.reset();
    scratchpadBlock_.reset();
    gsMemoryBlock_.reset();
    vu0CodeBlock_.reset();
    vu0DataBlock_.reset();
    vu1CodeBlock_.reset();
    vu1DataBlock_.reset();
    rdram = scratchpad = gsMemory = nullptr;
    // Borrowed VU1 memory is only forgotten here: its owning blocks were never filled, so the
    // resets above freed nothing of the engine's.
    vu0CodeMemory = vu0DataMemory = vu1CodeMemory = vu1DataMemory = nullptr;
    vu1MemoryBorrowed = false;
    rdramBytes_ = 0;
}

// Can be called again to start over: it drops the old blocks and state before it allocates. On
// failure it answers false with every block released and the pointers null.
bool GuestMemory::initialize(size_t size) {
    stopVifWorker();  // no worker may run on the blocks about to be replaced
    releaseBlocks();
    {
        std::lock_guard<std::mutex> lock(pendingInterruptMutex_);
        pendingInterrupts_.clear();
        pendingInterruptCount_.store(0, std::memory_order_release);
    }
    {
        std::lock_guard<std::mutex> lock(codeRegionMutex_);
        codeRegions_.clear();
        codeSpan_.store(0, std::memory_order_release);
    }
    path3Masked.store(0);
    heldPath3Packets.clear();
    for (auto& list : pendingTransfers) list.clear();
    eeTimers.reset();
    dmaStartCount.store(0);
    gifCopyCount.store(0);
    gsWriteCount.store(0);
    vifWriteCount.store(0);

    try {
        rdramBlock_.reset(allocateZeroed(size));
        rdram = rdramBlock_.get();
        rdramBytes_ = size;
        scratchpadBlock_.reset(allocateZeroed(kScratchpadSize));
        scratchpad = scratchpadBlock_.get();
        // Published as soon as it exists; if a later allocation throws, releaseBlocks withdraws it
        // again.
        guest_range::publishScratchpad(scratchpad);
        tlb = {};
        ioRegisters.clear();
        gsPrivileged.reset();
        gsMemoryBlock_.reset(allocateZeroed(kGsMemorySize));
        gsMemory = gsMemoryBlock_.get();
        vu0CodeBlock_.reset(allocateZeroed(kVu0MemorySize));
        vu0DataBlock_.reset(allocateZeroed(kVu0MemorySize));
        vu0CodeMemory = vu0CodeBlock_.get();
        vu0DataMemory = vu0DataBlock_.get();

        const Vu1EngineTable& engine = vu1EngineTable();
        // The engine's memory is used only when it offers both parts; with just one of them, both
        // are allocated here, so the two always have the same owner.
        if (engine.microMemory != nullptr && engine.dataMemory != nullptr) {
            vu1CodeMemory = engine.microMemory;
            vu1DataMemory = engine.dataMemory;
            vu1MemoryBorrowed = true;
        } else {
            vu1CodeBlock_.reset(allocateZeroed(kVu1MemorySize));
            vu1DataBlock_.reset(allocateZeroed(kVu1MemorySize));
            vu1CodeMemory = vu1CodeBlock_.get();
            vu1DataMemory = vu1DataBlock_.get();
        }
        // Needed for borrowed memory, which may hold an earlier run's contents; blocks allocated
        // just above are zero already.
        std::memset(vu1CodeMemory, 0, kVu1MemorySize);
        std::memset(vu1DataMemory, 0, kVu1MemorySize);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error initializing PS2 memory: %s\n", e.what());
        releaseBlocks();
        return false;
    }

    // Counted up rather than set back to 0, so a generation remembered from before this reset no
    // longer matches.
    vu0MicroGeneration.fetch_add(1);
    vu1MicroGeneration.fetch_add(1);
    vif0Registers = {};
    vif1Registers = {};
    pendingImageQwords = 0;
    pendingImageDirectHl = 0;
    return true;
}

// --- address translation -------------------------------------------------------

uint32_t GuestMemory::translateMapped(uint32_t address) const {
    for (const GuestTlbEntry& entry : tlb) {
        // The XOR leaves the bits that differ, and those covered by the page mask or below 4 KB
        // don't count. With virtual page 0x400000, mask 0 and frame 0x200, address 0x400123
        // matches and becomes 0x200123. The first valid match in index order wins.
        if (entry.valid && ((address ^ entry.virtualPage) & (~entry.pageMask & 0xFFFFF000u)) == 0) {
            return (entry.frameNumber << 12) | (address & (entry.pageMask | 0xFFFu));
        }
    }
    // A miss is an exception here, while tlbProbe makes the same search and answers -1.
    throw std::runtime_error("TLB miss for address: 0x" + hexText(address));
}

void GuestMemory::throwOutOfBounds(const char* operation, uint32_t address) {
    throw std::runtime_error(std::string(operation) + " out-of-bounds at address: 0x" + hexText(address));
}

// --- TLB -------------------------------------------------------------------------

bool GuestMemory::tlbRead(uint32_t index, GuestTlbEntry& entry) const {
    // On a bad index the caller's entry is left untouched.
    if (index >= kTlbEntries) return false;
    entry = tlb[index];
    return true;
}

bool GuestMemory::tlbWrite(uint32_t index, uint32_t virtualPage, uint32_t frameNumber, uint32_t pageMask,
                           bool valid) {
    if (index >= kTlbEntries) return false;
    // Each field is cut to the bits that translation uses. With the frame held to 20 bits,
    // shifting it left by 12 in translateMapped loses nothing.
    tlb[index] = GuestTlbEntry{virtualPage & 0xFFFFF000u, frameNumber & 0xFFFFFu, pageMask & 0x1FFE000u,
                               static_cast<uint8_t>(valid ? 1 : 0)};
    return true;
}

int32_t GuestMemory::tlbProbe(uint32_t address) const {
    for (uint32_t i = 0; i < kTlbEntries; ++i) {
        const GuestTlbEntry& entry = tlb[i];
        // The same test as in translateMapped; the two must change together, or a probe would
        // disagree with the actual translation.
        if (entry.valid && ((address ^ entry.virtualPage) & (~entry.pageMask & 0xFFFFF000u)) == 0) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// --- code regions ------------------------------------------------------------------

void GuestMemory::registerCodeRegion(uint32_t start, uint32_t end) {
    // Tested first so that end - start below can't wrap around.
    if (start >= end) {
        std::fprintf(stderr, "Ignoring invalid code region: start=0x%x end=0x%x\n", start, end);
        return;
    }
    if (end - start > kRdramSize) {
        std::fprintf(stderr, "Ignoring oversized code region: start=0x%x end=0x%x\n", start, end);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(codeRegionMutex_);
        for (const GuestCodeRegion& region : codeRegions_) {
            // Registering the same bounds again keeps the existing flags. A region that overlaps
            // with other bounds is added and carries flags of its own.
            if (region.start == start && region.end == end) return;
        }
        // One flag for each 4 bytes, rounded up: a region of 10 bytes gets 3.
        const uint64_t words = (static_cast<uint64_t>(end) - start + 3) / 4;
        codeRegions_.push_back(GuestCodeRegion{start, end, std::vector<bool>(words, false)});
        uint64_t spanStart = start;
        uint64_t spanEnd = end;
        for (const GuestCodeRegion& region : codeRegions_) {
            spanStart = std::min<uint64_t>(spanStart, region.start);
            spanEnd = std::max<uint64_t>(spanEnd, region.end);
        }
        // Packs the lowest start into the high half and the highest end into the low half, so both
        // can be read in one load. Regions 0x100000 to 0x200000 and 0x300000 to 0x380000 give
        // 0x0010000000380000. The gap between them is included, so the span can rule an address
        // out but not prove that it is code.
        codeSpan_.store(spanStart << 32 | spanEnd, std::memory_order_release);
    }
    RUNTIME_LOG("Registered code region: %x - %x\n", start, end);
}

bool GuestMemory::isCodeAddress(uint32_t address) const {
    std::lock_guard<std::mutex> lock(codeRegionMutex_);
    // Checks the regions themselves rather than codeSpan_, so an address in a gap between two of
    // them answers false.
    for (const GuestCodeRegion& region : codeRegions_) {
        if (address >= region.start && address < region.end) return true;
    }
    return false;
}

namespace {
// Calls visit(bitIndex, wordAddress) for each 4-byte step of the overlap of
// [address, address + length) with the region, while visit answers true.
template <typename Visit>
void forEachOverlappingWord(const GuestCodeRegion& region, uint32_t address, uint32_t length, Visit visit) {
    const uint64_t first = std::max<uint64_t>(address, region.start);
    // Summed in 64 bits, so a range that reaches past the top of the address space doesn't wrap.
    // Without an overlap, or with length 0, last is not above first and visit is never called.
    const uint64_t last = std::min<uint64_t>(static_cast<uint64_t>(address) + length, region.end);
    for (uint64_t word = first; word < last; word += 4) {
        if (!visit(static_cast<size_t>((word - region.start) / 4), static_cast<uint32_t>(word))) return;
    }
}
}  // namespace

void GuestMemory::markCodeWritten(uint32_t address, uint32_t length) {
    std::lock_guard<std::mutex> lock(codeRegionMutex_);
    // Goes on through all regions, because overlapping ones hold separate flags for the same
    // address.
    for (GuestCodeRegion& region : codeRegions_) {
        forEachOverlappingWord(region, address, length, [&](size_t bit, uint32_t word) {
            region.modified[bit] = true;
            RUNTIME_LOG("Marked code at %x as modified\n", word);
            return true;
        });
    }
}

bool GuestMemory::isCodeModified(uint32_t address, uint32_t length) const {
    std::lock_guard<std::mutex> lock(codeRegionMutex_);
    bool modified = false;
    for (const GuestCodeRegion& region : codeRegions_) {
        forEachOverlappingWord(region, address, length, [&](size_t bit, uint32_t) {
            modified = region.modified[bit];
            // Answering false ends the walk at the first modified word, so modified still holds
            // true when the loop returns.
            return !modified;
        });
        if (modified) return true;
    }
    return false;
}

void GuestMemory::clearCodeModified(uint32_t address, uint32_t length) {
    std::lock_guard<std::mutex> lock(codeRegionMutex_);
    for (GuestCodeRegion& region : codeRegions_) {
        forEachOverlappingWord(region, address, length, [&](size_t bit, uint32_t) {
            region.modified[bit] = false;
            return true;
        });
    }
}

// --- pending DMAC interrupts -----------------------------------------------------------

void GuestMemory::addPendingInterrupt(uint32_t cause) {
    std::lock_guard<std::mutex> lock(pendingInterruptMutex_);
    pendingInterrupts_.push_back(cause);
    // Stored while the lock is held, so the count agrees with the list whenever the mutex is free.
    // Causes are queued in order and repeats are kept.
    pendingInterruptCount_.store(static_cast<uint32_t>(pendingInterrupts_.size()), std::memory_order_release);
}

std::vector<uint32_t> GuestMemory::takePendingInterrupts() {
    // Spares the lock in the common case of nothing pending. A cause added just after this load is
    // not lost; it stays queued for the next call.
    if (pendingInterruptCount_.load(std::memory_order_acquire) == 0) return {};
    std::lock_guard<std::mutex> lock(pendingInterruptMutex_);
    std::vector<uint32_t> taken;
    // The swap takes the whole queue in order and leaves it empty. The count is zeroed under the
    // same lock, so it can't wipe out that of a cause added in between.
    taken.swap(pendingInterrupts_);
    pendingInterruptCount_.store(0, std::memory_order_release);
    return taken;
}

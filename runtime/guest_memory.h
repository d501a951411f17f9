#pragma once
// GuestMemory: every memory the guest EE program can address (RDRAM, the
// scratchpad, GS local memory, the VU memories), the GS privileged registers,
// the hardware register map, the TLB, the EE timers and the DMA hand-off to the
// graphics path. Slow-path accesses throw std::runtime_error on a fault.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/host_thread.h"
#include "runtime/dma_pending_transfer.h"
#include "runtime/ee_timers.h"
#include "runtime/io_registers.h"
#include "runtime/r5900_context.h"

class GifPacketQueue;

// The 19 GS privileged registers in address order. All are atomic because the
// GS front end and the presenter read them on other threads; CSR is changed
// only by compare-and-swap so that no concurrent bit change is lost.
enum GsPrivilegedIndex : uint32_t {
    kGsPmode, kGsSmode1, kGsSmode2, kGsSrfsh, kGsSynch1, kGsSynch2, kGsSyncv,
    kGsDispfb1, kGsDisplay1, kGsDispfb2, kGsDisplay2, kGsExtbuf, kGsExtdata,
    kGsExtwrite, kGsBgcolor, kGsCsr, kGsImr, kGsBusdir, kGsSiglblid,
    kGsPrivilegedCount
};

struct GsPrivilegedRegisters {
    std::array<std::atomic<uint64_t>, kGsPrivilegedCount> words{};

    // Register index of an exact register address; -1 when none.
    static int indexOf(uint32_t address);
    uint64_t load(GsPrivilegedIndex index) const { return words[index].load(std::memory_order_relaxed); }
    void store(GsPrivilegedIndex index, uint64_t value) { words[index].store(value, std::memory_order_relaxed); }
    // Atomically replaces the bits of mask with those of value (host-side changes).
    void writeMasked(GsPrivilegedIndex index, uint64_t value, uint64_t mask);
    // A guest write of the bits of mask: as writeMasked, except that CSR's bits
    // 0-1 are write-one-to-clear (a 1 clears the bit, a 0 keeps it).
    void writeFromGuest(GsPrivilegedIndex index, uint64_t value, uint64_t mask);
    void reset();
};

struct GuestTlbEntry {
    uint32_t virtualPage = 0;  // low 12 bits zero
    uint32_t frameNumber = 0;  // 20 bits
    uint32_t pageMask = 0;     // bits 13-24
    uint8_t valid = 0;
};

struct GuestCodeRegion {
    uint32_t start = 0;
    uint32_t end = 0;  // exclusive
    std::vector<bool> modified;  // one bit per 4-byte word
};

enum class VuMemoryKind : uint8_t { Vu0Micro, Vu0Data, Vu1Micro, Vu1Data };

// A slow-path access that lies wholly inside one VU memory.
struct VuWindow {
    uint8_t* memory = nullptr;  // the VU memory block; null when no window serves the access
    uint32_t offset = 0;        // offset of the access inside it
    uint32_t size = 0;          // the window's size
    VuMemoryKind kind = VuMemoryKind::Vu0Micro;
};

class GuestMemory {
public:
    static constexpr uint32_t kRdramSize = 0x2000000;      // 32 MB
    static constexpr uint32_t kScratchpadSize = 0x4000;    // 16 KB
    static constexpr uint32_t kGsMemorySize = 0x400000;    // 4 MB
    static constexpr uint32_t kVu0MemorySize = 0x1000;     // 4 KB each
    static constexpr uint32_t kVu1MemorySize = 0x4000;     // 16 KB each
    static constexpr uint32_t kTlbEntries = 48;
    static constexpr uint32_t kMaxChainTags = 1048576;
    // A source chain stops gathering at this many bytes; no real transfer comes close.
    static constexpr size_t kMaxChainBytes = 64ull << 20;

    GuestMemory();
    ~GuestMemory();
    GuestMemory(const GuestMemory&) = delete;
    GuestMemory& operator=(const GuestMemory&) = delete;

    // --- storage -----------------------------------------------------------
    // Allocates and zeroes every block; false (with a message on stderr) on failure.
    bool initialize(size_t rdramSize);
    uint8_t* getRDRAM() { return rdram; }
    uint8_t* getScratchpad() { return scratchpad; }
    uint8_t* getGSMemory() { return gsMemory; }
    uint8_t* getVU0Code() { return vu0CodeMemory; }
    uint8_t* getVU0Data() { return vu0DataMemory; }
    uint8_t* getVU1Code() { return vu1CodeMemory; }
    uint8_t* getVU1Data() { return vu1DataMemory; }
    size_t rdramSize() const { return rdramBytes_; }

    // --- addresses ---------------------------------------------------------
    // Physical address (or scratchpad offset) of a guest address; throws
    // "TLB miss for address: 0x..." when a mapped address has no TLB entry.
    // Reads and writes translate alike; forWrite is accepted for the callers' clarity.
    // The unmapped ranges are answered here; a mapped address looks in the TLB.
    uint32_t translateAddress(uint32_t address, bool /*forWrite*/ = false) const {
        if ((address & 0x7FFFC000u) == 0x70000000u) return address & (kScratchpadSize - 1);
        if (address >= 0x20000000u && address <= 0x3FFFFFFFu) return address & 0x1FFFFFFu;
        if (address >= 0x80000000u && address <= 0xBFFFFFFFu) return address & 0x1FFFFFFFu;
        if (address <= 0x7FFFFFFFu) return address;
        return translateMapped(address);
    }
    static bool isScratchpadAddress(uint32_t address) {
        return address - 0x70000000u < kScratchpadSize ||
               (address >= 0x80000000u && (address & 0x7FFFC000u) == 0x70000000u);
    }
    // Throws "<operation> out-of-bounds at address: 0x..." when offset + size > limit.
    static void checkBounds(uint64_t offset, uint64_t size, uint64_t limit, const char* operation,
                            uint32_t address) {
        if (offset + size > limit) throwOutOfBounds(operation, address);
    }

    // --- slow-path accesses ------------------------------------------------
    uint8_t read8(uint32_t address);
    uint16_t read16(uint32_t address);
    uint32_t read32(uint32_t address);
    uint64_t read64(uint32_t address);
    GuestReg128 read128(uint32_t address);
    void write8(uint32_t address, uint8_t value);
    void write16(uint32_t address, uint16_t value);
    void write32(uint32_t address, uint32_t value);
    void write64(uint32_t address, uint64_t value);
    void write128(uint32_t address, const GuestReg128& value);

    // --- VU memories and the VU1 wait --------------------------------------
    // The VU memory that serves [physical, physical + size); a VU1 window makes
    // the EE thread wait for VU1 first.
    VuWindow vuWindow(uint32_t physical, uint32_t size);
    // On the thread marked as running EE code, waits while VU1 is busy.
    void waitVu1Idle();
    // Marks the calling thread as the one that runs EE code; only it waits for VU1.
    static void markEeThread();
    static bool isEeThread();

    // --- TLB -----------------------------------------------------------------
    bool tlbRead(uint32_t index, GuestTlbEntry& entry) const;
    bool tlbWrite(uint32_t index, uint32_t virtualPage, uint32_t frameNumber, uint32_t pageMask, bool valid);
    int32_t tlbProbe(uint32_t address) const;

    // --- code regions --------------------------------------------------------
    void registerCodeRegion(uint32_t start, uint32_t end);
    bool isCodeAddress(uint32_t address) const;
    // Marks the written words of every region as modified. A write outside
    // the span of all regions (or with none registered) is told by one load.
    void noteCodeWrite(uint32_t address, uint32_t length) {
        const uint64_t span = codeSpan_.load(std::memory_order_acquire);
        const uint64_t spanStart = span >> 32;
        const uint64_t spanEnd = span & 0xFFFFFFFFu;
        if (length == 0 || address >= spanEnd || uint64_t{address} + length <= spanStart) return;
        markCodeWritten(address, length);
    }
    bool isCodeModified(uint32_t address, uint32_t length) const;
    void clearCodeModified(uint32_t address, uint32_t length);

    // --- hardware registers and timers -----------------------------------
    uint32_t readIORegister(uint32_t address);
    void writeIORegister(uint32_t address, uint32_t value);
    // Bit n of the result: timer n raised its interrupt (INTC cause 9 + n).
    uint32_t advanceTimers(uint64_t cycles);
    uint64_t cyclesToNextTimerInterrupt() const;
    void resetTimers();

    // --- DMA channel ends and pending DMAC interrupts ------------------------
    // Clears STR in the CHCR at chcrAddress, sets the channel's D_STAT bit and
    // queues its interrupt.
    void finishDmaChannel(uint32_t chcrAddress, uint32_t channel);
    // Sets D_STAT bit channel and recomputes bit 31.
    void setDmaChannelDone(uint32_t channel);
    void addPendingInterrupt(uint32_t cause);
    std::vector<uint32_t> takePendingInterrupts();
    // Whether a cause waits (one load, no lock).
    bool hasPendingInterrupts() const { return pendingInterruptCount_.load(std::memory_order_acquire) != 0; }

    // --- graphics data path ---------------------------------------------------
    // The graphics data path (DmaPath of dma/ and VifPath of vif/, layers
    // above this one) works on the fields below. This layer and those between
    // it and the graphics path reach it through graphicsPath only.
    // Stops and joins the VIF1 worker (its queued items are dropped); the
    // owner calls it before anything the worker's hooks use goes away.
    void stopVifWorker();
    bool vifWorkerStarted() const { return vifWorkerStarted_.load(std::memory_order_acquire); }
    // Whether GIF packets have a consumer (the queue or a sink).
    bool gifConsumerBound() const { return gifPacketQueue != nullptr || static_cast<bool>(gifPacketSink); }

    // --- fields (a plain record of machine state) --------------------------
    uint8_t* rdram = nullptr;  // first member: the host base of RDRAM
    uint8_t* scratchpad = nullptr;
    uint8_t* gsMemory = nullptr;
    uint8_t* vu0CodeMemory = nullptr;
    uint8_t* vu0DataMemory = nullptr;
    uint8_t* vu1CodeMemory = nullptr;
    uint8_t* vu1DataMemory = nullptr;
    bool vu1MemoryBorrowed = false;  // VU1 blocks belong to the VU1 engine table

    std::unordered_map<uint32_t, uint32_t> ioRegisters;
    GsPrivilegedRegisters gsPrivileged;
    // Beside the GS registers: the scheduler stores the vsync count here; no
    // register address reaches it.
    std::atomic<uint64_t> vsyncCounter{0};

    std::array<GuestTlbEntry, kTlbEntries> tlb{};
    EeTimers eeTimers;

    // Change counters; they only increase.
    std::atomic<uint64_t> dmaStartCount{0};
    std::atomic<uint64_t> gifCopyCount{0};
    std::atomic<uint64_t> gsWriteCount{0};
    std::atomic<uint64_t> vifWriteCount{0};
    std::atomic<uint64_t> vu0MicroGeneration{0};
    std::atomic<uint64_t> vu1MicroGeneration{0};

    std::atomic<uint32_t> vu1Busy{0};    // VIF1 worker items queued and not yet finished: 0 when idle
    std::atomic<uint32_t> framesInFlight{0};  // frame ends queued to the worker and not yet finished
    std::atomic<uint8_t> path3Masked{0};  // PATH3 masked by VIF1
    std::vector<std::vector<uint8_t>> heldPath3Packets;  // PATH3 packets held while masked, in arrival order
    VifRegisters vif0Registers;
    VifRegisters vif1Registers;
    // An IMAGE GIF packet cut short by a VIF1 DIRECT: quadwords still missing
    // (0 = none) and whether that DIRECT was a DIRECTHL.
    uint32_t pendingImageQwords = 0;
    uint32_t pendingImageDirectHl = 0;
    CutChainStats cutChainStats;

    // Pending transfers of DMAC channels 0 (VIF0), 1 (VIF1) and 2 (GIF).
    std::array<std::vector<DmaPendingTransfer>, 3> pendingTransfers;

    // Consumers of GIF packets and the hooks the runtime installs.
    GifPacketQueue* gifPacketQueue = nullptr;
    std::function<void(const uint8_t* bytes, uint32_t size)> gifPacketSink;
    std::function<void()> frameEndCallback;
    std::function<void(uint32_t startAddress, uint32_t top, uint32_t itop)> vu1StartCallback;
    std::function<void(uint32_t top, uint32_t itop)> vu1ContinueCallback;

    // What this layer and the kernel set off (a DMA start by a CHCR write, a
    // VIF FIFO write, the PATH3 unmask, the scheduler's frame end) goes
    // through these entries, which installGraphicsPath (dma/path.h) fills in
    // when the machine is built. An empty entry does nothing.
    struct GraphicsPathEntries {
        void (*startDmaTransfer)(GuestMemory& memory, uint32_t channelBase, uint32_t control) = nullptr;
        void (*processVif0)(GuestMemory& memory, const uint8_t* data, size_t size) = nullptr;
        void (*processVif1)(GuestMemory& memory, const uint8_t* data, size_t size) = nullptr;
        void (*flushMaskedPath3)(GuestMemory& memory, bool flushQueue) = nullptr;
        void (*signalFrameEnd)(GuestMemory& memory) = nullptr;
    };
    GraphicsPathEntries graphicsPath;

    // The VIF1 worker's queue under its mutex, and the frame throttle: the
    // worker (vif/) runs on them, stopVifWorker ends it.
    std::mutex vifWorkerMutex_;
    std::condition_variable vifWorkerWake_;
    std::deque<DmaPendingTransfer> vifWorkerQueue_;
    bool vifWorkerStopping_ = false;
    std::atomic<bool> vifWorkerStarted_{false};
    platform::HostThread vifWorker_;
    std::mutex throttleMutex_;
    std::condition_variable throttleWake_;
    std::atomic<uint32_t> throttleWaiter_{0};

private:
    void releaseBlocks();
    uint32_t ioRegisterValue(uint32_t address) const;
    bool gsPrivilegedRead(uint32_t address, uint32_t width, uint64_t& value) const;
    void writeGsPrivileged32(uint32_t address, uint32_t value);
    void writeVif1Register(uint32_t address, uint32_t value);
    void writeDStat(uint32_t value);

    // Blocks from calloc: the system hands out zeroed pages, so memory the
    // guest never touches costs nothing at start.
    struct FreeBlock {
        void operator()(uint8_t* block) const noexcept { std::free(block); }
    };
    using Block = std::unique_ptr<uint8_t[], FreeBlock>;
    Block rdramBlock_, scratchpadBlock_, gsMemoryBlock_;
    Block vu0CodeBlock_, vu0DataBlock_, vu1CodeBlock_, vu1DataBlock_;
    size_t rdramBytes_ = 0;

    uint32_t translateMapped(uint32_t address) const;
    [[noreturn]] static void throwOutOfBounds(const char* operation, uint32_t address);
    void markCodeWritten(uint32_t address, uint32_t length);

    mutable std::mutex codeRegionMutex_;
    std::vector<GuestCodeRegion> codeRegions_;
    // The lowest start and the highest end of all regions (start << 32 | end),
    // written under the lock; 0 while there is none.
    std::atomic<uint64_t> codeSpan_{0};

    std::mutex pendingInterruptMutex_;
    std::vector<uint32_t> pendingInterrupts_;
    // The number of causes waiting; a take with none waiting skips the lock.
    std::atomic<uint32_t> pendingInterruptCount_{0};
};

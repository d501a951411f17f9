#pragma once
// GSBandeEngine: the machinery of the banded renderer. It is a GSCpuBackend
// (serial work runs as its plain operations, under its mutex) extended with
// the stores the producer fills, the segment ring the band workers drain and
// the shared counters through which they coordinate.
//
// The producer (the one thread that calls GSBande, kept one at a time by the
// front end's lock) gathers primitives into the open segment, binned into the
// 8-row bands they touch, and hands closed segments to the workers. Segments
// are drawn strictly one after another: first the segment's pre-commands (CLUT
// loads, host-to-local transfers) on one worker, then its bands, each drawn by
// one worker in primitive order, then at most one closing serial command on
// one worker. Sequence numbers are u32 and wrap; they are compared by their
// difference.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/host_thread.h"
#include "renderer/bande_pages.h"
#include "renderer/bande_slots.h"
#include "renderer/cpu_backend.h"

// The serial commands: the type of a closing command or a pre-command.
enum GSBandeCommandType : uint32_t {
    kGSBandeCloseOnly = 0,  // as a pre-command type, 0 is a CLUT load
    kGSBandeImageData = 1,
    kGSBandeSnapshotCopy = 2,
    kGSBandeTransferSetup = 3,
    kGSBandeFill = 4,
    kGSBandeWholePrimitive = 5,
    kGSBandePrimitiveAlone = 6,
    kGSBandePixelWrite = 7,
    kGSBandeVsyncSnapshot = 8,
    kGSBandeReset = 9,
};
inline constexpr uint32_t kGSBandeClutLoad = 0;

// A queued serial command. Records live inside the segment ring and keep
// their capacity, so the steady state allocates nothing.
struct GSBandeCommand {
    std::vector<uint8_t> imageData;
    GSTransferSetup setup;
    GSContextRegisters block;
    uint32_t colour = 0;
    GSPrimitive primitive;
    uint8_t flag = 0;
    uint32_t psm = 0, bp = 0, bw = 0, x = 0, y = 0, value = 0;
    GSPageMask pages;
    // A vsync snapshot's: nothing can have written VRAM since the last one.
    bool vramUnchanged = false;
};

struct GSBandePreCommand {
    GSTex0Fields tex0;
    GSTexClut texclut;
    uint32_t type = kGSBandeClutLoad;
    GSBandeCommand command;
};

// One queued primitive: its draw context and CLUT by sequence, whether its
// texels come from the texture snapshot, and its vertices.
struct GSBandePrimitive {
    uint32_t drawContext = 0;
    uint32_t clut = 0;
    uint8_t snapshot = 0;
    GSVertex vertices[3];
};

struct GSBandeSegment {
    // Bands of 8 rows over every row a scissor can reach (0-2047).
    static constexpr uint32_t kBands = 256;

    std::vector<uint32_t> bins[kBands];
    std::vector<GSBandePreCommand> preCommands;  // the first preCount entries are queued
    uint32_t preCount = 0;
    uint32_t clutStart = 0;
    uint32_t clutLoads = 0;
    uint32_t bandList[kBands] = {};
    // Read by workers that have not claimed anything, so atomic.
    std::atomic<uint32_t> bandCount{0};
    uint32_t closingType = kGSBandeCloseOnly;
    bool hasClosing = false;
    GSBandeCommand closing;
    uint32_t primitiveAtClose = 0;
    uint32_t drawContextAtClose = 0;
    // What the slot keeps after its segment ended (its pre-command records
    // and image buffers), as counted in the engine's total.
    uint64_t retainedBytes = 0;
};

// A u32 counter alone on its cache line.
struct alignas(64) GSBandeCounter {
    std::atomic<uint32_t> value{0};
};
struct alignas(64) GSBandeCounter64 {
    std::atomic<uint64_t> value{0};
};

class GSBandeEngine : public GSCpuBackend {
public:
    static constexpr uint32_t kPrimitives = 65536;
    static constexpr uint32_t kDrawContexts = 8192;
    static constexpr uint32_t kCluts = 4096;
    static constexpr uint32_t kSegments = 1024;
    static constexpr uint32_t kMaxSegmentPrimitives = 1024;
    static constexpr uint32_t kMaxWorkers = 8;
    static constexpr uint32_t kMaxPreCommands = 2048;
    // What a slot keeps after its segment ends: a few pre-command records,
    // and image buffers only while the whole ring keeps at most this many
    // bytes of them.
    static constexpr uint32_t kKeptPreCommands = 16;
    static constexpr uint64_t kKeptImageBudget = 4ull << 20;

    // The longest sleep of a waiting thread between checks of its condition;
    // the wakes come at once (a publication, a segment's end, the stop), the
    // slice only bounds a wait.
    static constexpr std::chrono::milliseconds kSleepSlice{50};

    explicit GSBandeEngine(std::chrono::milliseconds sleepSlice = kSleepSlice);
    // Finishes the queued work, then stops and joins the workers.
    ~GSBandeEngine() override;

    // 1 below 3 processors, else min(P - 1, 6); VEK_GSTHREAD (when set to a
    // whole number) replaces it with its value, raised to 1 and limited to 8.
    static uint32_t workerCountFor(uint32_t processors, const char* gsthread);
    // Why the switch's value is not taken as it stands (not a number, or
    // outside 1 to 8); null when it is, or unset.
    static const char* workerCountRefusal(const char* gsthread);

    void closeSegment(uint32_t type, const GSBandeCommand* payload);
    // Appends a pre-command of the type to the open segment; the caller
    // fills the returned entry's record (which keeps its capacity).
    GSBandePreCommand& enqueuePreCommand(uint32_t type);
    // A CLUT load that the CLD rules let through: a pre-command, with the
    // next CLUT ring entry for the primitives queued after it.
    void enqueueClutLoad(const GSTex0Fields& tex0, const GSTexClut& texclut);
    void enqueuePrimitive(const GSPrimitive& primitive, uint8_t snapshotFlag);
    // Waits until every queued segment is finished (with workers running).
    void drain();
    void startWorkers();
    // After a drain: the CLUT in force (the ring entry of the CLUT sequence)
    // becomes zero, as a reset or attach leaves the engine's own CLUT.
    void clearClutInForce();
    void runSerialCommand(uint32_t type, GSBandeCommand& command);

    bool running() const { return running_; }
    // Copies VRAM, under the mutex, only while no worker has started (no
    // drawing can then overlap the copy); false otherwise.
    bool copyVramBeforeWorkers(std::vector<uint8_t>& out);
    uint32_t workerCount() const { return workerCount_; }
    // The bytes that the segment slots keep after their segments ended:
    // pre-command records and image buffers.
    uint64_t retainedQueueBytes() const { return retainedQueueBytes_.load(std::memory_order_acquire); }
    // The open segment's command record, filled in place before a close.
    GSBandeCommand& openClosingRecord() { return segments_[openSegment_ & (kSegments - 1)].closing; }
    GSBandeCommand& scratchCommand() { return scratch_; }

    // --- producer-side state of the queuing rules ------------------------------
    uint32_t openSegment_ = 0;
    uint32_t primitiveSequence_ = 0;
    uint32_t drawContextSequence_ = 0;
    uint32_t clutSequence_ = 0;
    uint32_t openPrimitives_ = 0;
    uint8_t* attachedVram_ = nullptr;
    // Producer side: whether queued work may have written VRAM since the
    // last vsync snapshot was queued (drawing, transfers, any closing command).
    bool vramChangedSinceSnapshot_ = true;
    uint32_t attachedLength_ = 0;

    GSPrimitive contextCache_;  // the last stored draw context
    bool contextCacheValid_ = false;
    bool textureFlushPending_ = false;
    // A TEXFLUSH that the band workers' texture snapshot took while the serial
    // commands' page cache may still hold a page from before it: the next
    // serial command that reads texels through that cache empties it first.
    bool pageCacheFlushOwed_ = false;
    bool snapshotValid_ = false;
    uint32_t bandCbp0_ = 0;
    uint32_t bandCbp1_ = 0;
    GSPageMask m0_, m1_, m2_, m3_;  // written 24-31, 0-23; read as texture 24-31, 0-23
    GSPageMask m4_;                 // read by a masked depth test
    GSPageMask snapshotPages_;
    GSPageMask transferPages_;
    bool hostToLocalActive_ = false;
    // Per page, for bits 24-31 and 0-23: the open segment + 1 at the last
    // write and that write's layout tag.
    uint32_t lastWriterHigh_[kGSPages] = {};
    uint32_t lastWriterLow_[kGSPages] = {};
    uint32_t layoutHigh_[kGSPages] = {};
    uint32_t layoutLow_[kGSPages] = {};

    // A new draw context at the next sequence: waits for its store entry.
    void storeDrawContext(const GSPrimitive& primitive);

    // --- display and texture snapshots ---------------------------------------
    std::mutex snapshotMutex_;
    std::unique_ptr<uint8_t[]> displaySnapshots_[3];
    int32_t snapshotInForce_ = -1;
    int32_t snapshotBeingRead_ = -1;
    std::unique_ptr<uint8_t[]> textureSnapshot_;

    uint64_t vsyncsQueued_ = 0;
    std::atomic<uint64_t> vsyncsDone_{0};
    std::mutex frameWaitMutex_;
    std::condition_variable frameWait_;
    std::atomic<uint32_t> producerWaiting_{0};

    // Producer waits: 1,999 pauses, then 200 yields, then sleeps that the
    // worker finishing a segment ends; the whole wait goes to the
    // producer-stall counter.
    template <typename Done>
    void producerWait(Done done);
    // Whether the producer sleeps in a wait now.
    bool producerAsleep() const { return producerSleepers_.value.load(std::memory_order_acquire) != 0; }

private:
    void workerMain(uint32_t index);
    // A sleep until done() holds or the workers stop (at most one slice),
    // counted in sleepers (sleepers_ for a new segment, finishWaiters_ and
    // producerSleepers_ for the end of the one in progress) so that the wakes
    // find it. done() reads what its waker publishes with seq_cst loads.
    template <typename Done>
    void sleepUntil(GSBandeCounter& sleepers, Done done) {
        std::unique_lock<std::mutex> lock(wakeMutex_);
        sleepers.value.fetch_add(1, std::memory_order_seq_cst);
        wake_.wait_for(lock, sleepSlice_, [&] { return stopping_.value.load(std::memory_order_acquire) || done(); });
        sleepers.value.fetch_sub(1, std::memory_order_acq_rel);
    }
    void drawBand(GSBandeSegment& segment, uint32_t band, uint32_t worker, GSDrawState& state, GSPrimitive& scratch,
                  uint64_t& scratchContext);
    void prepareSegment(GSBandeSegment& segment);
    void finishSegment(uint32_t s, GSBandeSegment& segment);
    // At a segment's end: trims what its slot keeps to the bounds above.
    void trimSegmentSlot(GSBandeSegment& segment);
    void vsyncSnapshot(bool vramUnchanged);
    void stopWorkers();
    // Before a CLUT load: waits until the next ring entry is no longer in use.
    void reserveClutEntry();

    const uint32_t workerCount_;
    const std::chrono::milliseconds sleepSlice_;
    bool running_ = false;
    GSBandeCommand scratch_;
    // Written by the one worker finishing a segment; read by anyone.
    std::atomic<uint64_t> retainedQueueBytes_{0};

    // Zeroed pages from the system (calloc), freed with free.
    struct FreeCluts {
        void operator()(uint16_t* cluts) const { std::free(cluts); }
    };

    GSBandeSlots<GSBandePrimitive, kPrimitives, 1024> primitives_;
    GSBandeSlots<GSPrimitive, kDrawContexts, 256> drawContexts_;
    std::unique_ptr<uint16_t[], FreeCluts> cluts_;  // kCluts x 512 entries
    GSBandeSlots<GSBandeSegment, kSegments, 16> segments_;

    GSBandeCounter preparationClaim_;
    GSBandeCounter preparationDone_;
    GSBandeCounter published_;
    GSBandeCounter completed_;
    GSBandeCounter64 bandClaim_;
    GSBandeCounter bandsDone_;
    GSBandeCounter finishClaim_;
    GSBandeCounter sleepers_;
    GSBandeCounter finishWaiters_;
    GSBandeCounter producerSleepers_;
    GSBandeCounter oldestPrimitive_;
    GSBandeCounter oldestDrawContext_;
    GSBandeCounter oldestClut_;
    GSBandeCounter stopping_;

    std::chrono::steady_clock::time_point lastFinish_ = std::chrono::steady_clock::now();
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    std::vector<platform::HostThread> workers_;
};

#pragma once
// GSFrontEnd: the Graphics Synthesizer as the game's packets see it. It parses
// GIF tags, keeps the GS register set, collects vertices into a six-slot ring,
// kicks primitives, CLUT loads and image transfers into the software renderer
// behind GSRasterBackend, ends frames and keeps the displayed picture.
//
// Locks: the main lock (recursive) guards the registers, the vertex queue, the
// preferred display source, the history and every renderer call but the
// capture; the capture lock serialises display captures, which run without
// the main lock; the picture lock guards the displayed picture and is taken
// alone or inside the main lock, never the other way round.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "gs/front_end_history.h"
#include "gs/front_end_registers.h"
#include "renderer/raster_backend.h"
#include "renderer/types.h"

struct GsPrivilegedRegisters;
struct GifTag;

// Set by the remote control's "vram" command; the next frame end clears it
// and writes the GS local memory to a file.
extern std::atomic<bool> gsVramDumpRequested;

class GSFrontEnd {
public:
    static constexpr uint32_t kVramBytes = 0x400000;
    static constexpr uint32_t kVertexSlots = 6;

    // Makes its renderer with createBackend.
    GSFrontEnd();
    // Owns the given renderer (which may be null) instead.
    explicit GSFrontEnd(std::unique_ptr<GSRasterBackend> backend);
    ~GSFrontEnd();
    GSFrontEnd(const GSFrontEnd&) = delete;
    GSFrontEnd& operator=(const GSFrontEnd&) = delete;

    // The renderer that the environment asks for; read on every call.
    static std::unique_ptr<GSRasterBackend> createBackend();

    // Binds GS local memory, the GS privileged registers and the vsync count
    // (which may be null); attaches the renderer's VRAM; resets the registers.
    void attach(uint8_t* vram, uint32_t length, GsPrivilegedRegisters* privileged,
                const std::atomic<uint64_t>* vsyncCount = nullptr);
    void resetRegisters();

    // --- packet intake -------------------------------------------------------
    // One GIF packet, parsed to its end (EOP is not looked at).
    void parseGifPacket(const uint8_t* bytes, uint32_t size);
    // A packet made only of PACKED tags whose data ends exactly at size; false,
    // with nothing changed, for any other packet.
    bool parsePackedPath2(const uint8_t* bytes, uint32_t size);
    // A host-to-GS image transfer given as its four register values and bytes.
    void beginImageTransfer(uint64_t bitbltbuf, uint64_t trxpos, uint64_t trxreg, uint64_t trxdir,
                            const uint8_t* bytes, uint32_t size);

    // --- locked operations of the graphics library stubs -------------------
    void writeRegisterLocked(uint8_t reg, uint64_t value);
    // The renderer's fillRect with context 2 (non-zero first argument) or 1; 0 without a renderer.
    uint32_t fillRect(uint32_t secondContext, uint32_t colour);
    // Read-back bytes of a local-to-host transfer; 0 without a renderer.
    uint32_t readTransferData(uint8_t* destination, uint32_t capacity);

    // --- frame ---------------------------------------------------------------
    // The frame-end hook (VIF1 worker, or the game thread with VEK_VIFSINCRONO).
    void onFrameEnd();
    // Main thread: captures the displayed picture.
    void presentFrame();
    // Copies the displayed picture packed to width x 4 bytes per row; the
    // three optional pointers may be null. False, with every output cleared,
    // when there is no picture.
    bool fetchPresentedFrame(std::vector<uint8_t>& out, uint32_t* width, uint32_t* height, uint32_t* sourceA,
                             uint32_t* sourceB, uint8_t* flag);
    // The statistics lines of the state dump, on standard output.
    void printStatistics();

    // --- history for the engine panel (each under the main lock) ------------
    static constexpr uint32_t kHistorySlots = 512;
    // Oldest first.
    std::vector<GSHistoryEntry> copyHistory() const;
    // Empties the ring; the pause flag is kept.
    void clearHistory();
    bool isHistoryPaused() const;
    void setHistoryPaused(bool paused);
    GSDrawStateSnapshot snapshotDrawState() const;

    // --- read access (each a copy under the main lock) -----------------------
    GSContextRegisters contextRegisters(uint32_t index) const;
    GSSharedRegisters sharedRegisters() const;
    GSDisplaySource preferredSource() const;
    int32_t vertexCount() const;
    std::array<GSVertex, kVertexSlots> vertexQueue() const;

    uint8_t* gsMemory() const { return vram_; }
    uint32_t gsMemorySize() const { return vramLength_; }
    GsPrivilegedRegisters* privilegedBlock() const { return privileged_; }
    GSRasterBackend* backend() const { return backend_.get(); }

    // Process-wide stream counters: GIF tags parsed, and IMAGE tags (FLG 2) among them.
    static uint64_t gifTagCount();
    static uint64_t imageTagCount();

    static GSPrimAttributes decodePrim(uint64_t value);

private:
    // Register intake, under the main lock.
    void writeRegister(uint8_t reg, uint64_t value);
    void writePackedRegister(uint8_t reg, uint64_t low, uint64_t high);
    void writePrim(uint64_t value);
    void writeTex0(GSContextRegisters& context, uint64_t value);
    void writeTex2(GSContextRegisters& context, uint64_t value);
    void writePrivileged(uint8_t reg, uint64_t value);
    void applyAttributeSource();
    void startTag(const GifTag& tag, uint32_t packetSize);
    void applyTagPrim(const GifTag& tag);

    // Vertices and primitives.
    void storeVertex(float x, float y, double z, uint8_t fog);
    void kickVertex(bool drawing);
    void buildPrimitive(GSPrimitive& primitive, uint32_t count) const;
    void updatePreferredSource(const GSContextRegisters& context, const GSPrimAttributes& prim,
                               const GSVertex* vertices, uint32_t count);

    // Image transfers.
    bool matchNativeSetupPacket(const uint8_t* bytes, uint32_t size);
    void setupImageTransfer(uint64_t bitbltbuf, uint64_t trxpos, uint64_t trxreg, uint64_t trxdir,
                            const uint8_t* bytes, uint32_t size);

    void writeVramDump();
    void clearPicture();

    // History (engine panel); each records nothing while the history is paused.
    void recordGifTag(uint32_t size, uint32_t nloop, uint8_t flg, uint8_t nreg);
    void recordDraw(uint32_t vertexCount);
    void recordTransfer();
    void recordPresent(uint32_t sourceA, uint32_t sourceB, uint32_t width, uint32_t height, uint8_t flag);
    void clearHistoryLocked();
    // Whether a write of reg makes a history entry now.
    bool historyRecords(uint8_t reg) const;
    // An entry of the given kind with the fields that every kind carries.
    GSHistoryEntry historyEntry(uint8_t kind) const;
    // Numbers the entry and puts it in the ring.
    void pushHistory(GSHistoryEntry& entry);
    // Drawing statistics (VEK_GSDISEGNI): adds a built primitive.
    void countDraw(const GSPrimitive& primitive);

    uint8_t* vram_ = nullptr;
    uint32_t vramLength_ = 0;
    GsPrivilegedRegisters* privileged_ = nullptr;
    const std::atomic<uint64_t>* vsyncCount_ = nullptr;

    mutable std::recursive_mutex mainLock_;
    std::mutex captureLock_;
    mutable std::mutex pictureLock_;

    std::array<GSContextRegisters, 2> contexts_{};
    GSSharedRegisters shared_;

    std::array<GSVertex, kVertexSlots> vertices_{};
    uint32_t vertexCount_ = 0;

    GSDisplaySource preferredSource_;
    GSPresentedPicture picture_;
    // The buffer of the picture shown before picture_, which the next capture
    // draws over (under the picture lock).
    std::vector<uint8_t> sparePicture_;

    std::vector<GSHistoryEntry> history_ = std::vector<GSHistoryEntry>(kHistorySlots);
    uint32_t historyNext_ = 0;
    uint32_t historyCount_ = 0;
    uint64_t historySequence_ = 1;
    uint32_t historyFrame_ = 0;
    uint64_t historyLastVsync_ = 0;
    bool historySawVsync_ = false;
    bool historyPaused_ = true;

    std::unique_ptr<GSRasterBackend> backend_;
};

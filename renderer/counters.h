#pragma once
// The software renderer's always-on counters, process-wide. The renderer
// adds to them; the diagnostics thread reads them without a lock, once a
// second, and tolerates values that are a moment old. The primitive counter
// is gsPrimitivesAccepted (gs_raster_backend.h).

#include <atomic>
#include <cstdint>

struct GSRendererCounters {
    static constexpr uint32_t kWorkers = 8;
    static constexpr uint32_t kSerialCommands = 10;

    std::atomic<uint64_t> segmentsClosed{0};
    std::atomic<uint64_t> drains{0};
    std::atomic<uint64_t> producerStallMicros{0};  // every producer wait but the frame throttle
    std::atomic<uint64_t> frameWaitMicros{0};      // the frame throttle
    std::atomic<uint64_t> serialCommandCount[kSerialCommands] = {};
    std::atomic<uint64_t> serialCommandMicros[kSerialCommands] = {};
    std::atomic<uint64_t> workerBarrierMicros[kWorkers] = {};
    std::atomic<uint64_t> workerIdleMicros[kWorkers] = {};
    std::atomic<uint64_t> workerPixels[kWorkers] = {};
};

extern GSRendererCounters gsRendererCounters;

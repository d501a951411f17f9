#pragma once
// The band workers' class timing of VEK_GSCLASSI: per worker, 1,024 records
// of processor cycles and pixels by primitive class, six buckets of segments
// by their number of non-empty bands, and every 256th vsync a "[cla]" report
// of the costliest classes and a "[seg]" line per bucket. The tables are
// updated by the workers while another prints them, so a report is
// approximate; each field is a relaxed atomic.

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>

struct GSPrimitive;

class GSClassTiming {
public:
    static constexpr uint32_t kWorkers = 8;
    static constexpr uint32_t kRecords = 1024;
    static constexpr uint32_t kBuckets = 6;
    static constexpr uint32_t kReportPeriod = 256;  // vsync commands
    static constexpr uint32_t kReportClasses = 16;

    explicit GSClassTiming(std::FILE* out);

    // Read once at program start: VEK_GSCLASSI (class timing on) and
    // VEK_GSSENZADISEGNO (the band workers claim bands but draw nothing).
    static void readDebugSwitches();
    static bool classTimingOn();
    static bool drawingOff();
    // The process-wide tables (they exist whether or not timing is on).
    static GSClassTiming& instance();

    // The class key: type, TME, ABE, linear filter, snapshot flag, TEST.ZTST,
    // TEX0.PSM, FRAME.PSM, ZMSK.
    static uint32_t classKey(const GSPrimitive& primitive, bool fromSnapshot);
    // The bucket of a segment with that many non-empty bands.
    static uint32_t bucketOf(uint32_t nonEmptyBands);

    // One timed band-rasterizer call of a worker.
    void addCall(uint32_t worker, uint32_t key, uint64_t pixels, uint64_t cycles);
    // A segment finished.
    void addSegment(uint32_t nonEmptyBands, uint64_t microsSincePrevious, uint64_t primitives, uint64_t closingMicros);
    // A vsync command executed by the workers; prints and clears every 256th.
    void onVsyncCommand();

private:
    struct Record {
        std::atomic<uint32_t> key{0};
        std::atomic<uint64_t> primitives{0};
        std::atomic<uint64_t> pixels{0};
        std::atomic<uint64_t> cycles{0};
    };
    struct Bucket {
        std::atomic<uint64_t> segments{0};
        std::atomic<uint64_t> micros{0};
        std::atomic<uint64_t> primitives{0};
        std::atomic<uint64_t> closingMicros{0};
    };

    void report();

    std::FILE* const out_;
    std::unique_ptr<std::array<std::array<Record, kRecords>, kWorkers>> records_;
    std::array<Bucket, kBuckets> buckets_;
    std::atomic<uint64_t> vsyncCommands_{0};
};

/*
 * Collects cost counters for drawn primitives and prints a digest at a fixed vsync interval. Calls
 * add pixels and cycles to a hashed record in their worker's own table, while finished segments
 * add to a bucket chosen by their count of non-empty bands. The vsync counter triggers the report,
 * which drains both sets of counters, merges the workers' records by class key and sorts the
 * classes by cycles. Counters are relaxed atomics, so adding can go on during a report. The two
 * switches stay false until the environment is read.
 */
#include "renderer/class_timing.h"

#include <algorithm>
#include <map>
#include <vector>

#include "renderer/types.h"
#include "platform/env_switch.h"

namespace {

std::atomic<bool> timingOn{false};
std::atomic<bool> withoutDrawing{false};

// Indexed by the result of bucketOf, so the label for empty segments comes last, at index 5.
constexpr const char* kBucketNames[GSClassTiming::kBuckets] = {"1", "2-3", "4-7", "8-15", "16+", "0"};

struct ClassTotals {
    uint64_t primitives = 0;
    uint64_t pixels = 0;
    uint64_t cycles = 0;
};

}  // namespace

GSClassTiming::GSClassTiming(std::FILE* out)
    : out_(out), records_(std::make_unique<std::array<std::array<Record, kRecords>, kWorkers>>()) {}

void GSClassTiming::readDebugSwitches() {
    timingOn.store(platform::envExists("VEK_GSCLASSI"));
    withoutDrawing.store(platform::envExists("VEK_GSSENZADISEGNO"));
}

bool GSClassTiming::classTimingOn() { return timingOn.load(std::memory_order_relaxed); }

bool GSClassTiming::drawingOff() { return withoutDrawing.load(std::memory_order_relaxed); }

GSClassTiming& GSClassTiming::instance() {
    static GSClassTiming timing(stdout);
    return timing;
}

// Packs type in bits 0-2, four flags in bits 3-6, ztst in 7-8, the texture format in 9-14, the
// frame format in 15-20 and zmsk in 21. Type 3 with tme 1 and ztst 2, all else zero, gives 3 + 8 +
// 256 = 267. report() unpacks with the same shifts, so both must change together.
uint32_t GSClassTiming::classKey(const GSPrimitive& p, bool fromSnapshot) {
    const uint32_t ztst = uint32_t((p.context.test >> 17) & 3);
    return uint32_t(p.prim.type & 7) | (uint32_t(p.prim.tme & 1) << 3) | (uint32_t(p.prim.abe & 1) << 4) |
           (uint32_t(p.linearFilter & 1) << 5) | (uint32_t(fromSnapshot) << 6) | (ztst << 7) |
           (uint32_t(p.context.tex0.psm & 63) << 9) | (uint32_t(p.context.framePsm & 63) << 15) |
           (uint32_t(p.context.zmsk & 1) << 21);
}

uint32_t GSClassTiming::bucketOf(uint32_t nonEmptyBands) {
    if (nonEmptyBands == 0) return 5;
    if (nonEmptyBands == 1) return 0;
    if (nonEmptyBands < 4) return 1;
    if (nonEmptyBands < 8) return 2;
    if (nonEmptyBands < 16) return 3;
    return 4;
}

void GSClassTiming::addCall(uint32_t worker, uint32_t key, uint64_t pixels, uint64_t cycles) {
    if (worker >= kWorkers) return;
    // The top 10 bits of the 32-bit product give an index in 0..1023; key 1 lands on 632. The
    // shift of 22 is tied to kRecords being 1024.
    Record& record = (*records_)[worker][uint32_t(key * 0x9E3779B1u) >> 22];
    record.key.store(key, std::memory_order_relaxed);  // a key meeting another here takes its record
    record.primitives.fetch_add(1, std::memory_order_relaxed);
    record.pixels.fetch_add(pixels, std::memory_order_relaxed);
    record.cycles.fetch_add(cycles, std::memory_order_relaxed);
}

void GSClassTiming::addSegment(uint32_t nonEmptyBands, uint64_t microsSincePrevious, uint64_t primitives,
                               uint64_t closingMicros) {
    Bucket& bucket = buckets_[bucketOf(nonEmptyBands)];
    bucket.segments.fetch_add(1, std::memory_order_relaxed);
    bucket.micros.fetch_add(microsSincePrevious, std::memory_order_relaxed);
    bucket.primitives.fetch_add(primitives, std::memory_order_relaxed);
    bucket.closingMicros.fetch_add(closingMicros, std::memory_order_relaxed);
}

void GSClassTiming::onVsyncCommand() {
    // fetch_add returns the old count, hence the + 1. Only one caller gets each multiple of the
    // period, so one thread starts each report.
    if ((vsyncCommands_.fetch_add(1, std::memory_order_relaxed) + 1) % kReportPeriod == 0) report();
}

void GSClassTiming::report() {
    std::map<uint32_t, ClassTotals> classes;
    ClassTotals all;
    for (auto& table : *records_) {
        for (Record& record : table) {
            // Exchange reads and clears in one step, so a concurrent add is counted either in this
            // report or in the next.
            const uint64_t primitives = record.primitives.exchange(0, std::memory_order_relaxed);
            const uint64_t pixels = record.pixels.exchange(0, std::memory_order_relaxed);
            const uint64_t cycles = record.cycles.exchange(0, std::memory_order_relaxed);
            // Without this skip, unused records would create a class for key 0.
            if (primitives == 0 && pixels == 0 && cycles == 0) continue;
            ClassTotals& totals = classes[record.key.load(std::memory_order_relaxed)];
            totals.primitives += primitives;
            totals.pixels += pixels;
            totals.cycles += cycles;
            all.pixels += pixels;
            all.cycles += cycles;
        }
    }
    std::vector<std::pair<uint32_t, ClassTotals>> sorted(classes.begin(), classes.end());
    // Equal cycle counts keep the map's ascending key order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second.cycles > b.second.cycles; });

    std::fprintf(out_, "[cla] totale Gcicli %.2f pixel(M) %.1f (per 256 vblank)\n", double(all.cycles) / 1e9,
                 double(all.pixels) / 1e6);
    for (size_t i = 0; i < sorted.size() && i < kReportClasses; ++i) {
        const uint32_t key = sorted[i].first;
        const ClassTotals& c = sorted[i].second;
        // The share is of all classes, so the printed lines can total less than 100%.
        const double share = all.cycles != 0 ? 100.0 * double(c.cycles) / double(all.cycles) : 0.0;
        const double perPixel = c.pixels != 0 ? double(c.cycles) / double(c.pixels) : 0.0;
        std::fprintf(out_,
                     "[cla] %4.1f%% t%u tme%u abe%u lin%u foto%u ztst%u zm%u tpsm%02x fpsm%02x prim(k)=%.0f "
                     "pix(M)=%.2f cicli/pix=%.0f\n",
                     share, key & 7, (key >> 3) & 1, (key >> 4) & 1, (key >> 5) & 1, (key >> 6) & 1, (key >> 7) & 3,
                     (key >> 21) & 1, (key >> 9) & 63, (key >> 15) & 63, double(c.primitives) / 1000.0,
                     double(c.pixels) / 1e6, perPixel);
    }
    for (uint32_t i = 0; i < kBuckets; ++i) {
        Bucket& bucket = buckets_[i];
        // The divisors assume kReportPeriod is 256; 256000 also turns microseconds into
        // milliseconds, so 512000 prints as 2.00.
        std::fprintf(out_, "[seg] bande %s: segmenti/vb %.1f ms/vb %.2f prim/vb %.0f chiusura ms/vb %.2f\n",
                     kBucketNames[i], double(bucket.segments.exchange(0)) / 256.0,
                     double(bucket.micros.exchange(0)) / 256000.0, double(bucket.primitives.exchange(0)) / 256.0,
                     double(bucket.closingMicros.exchange(0)) / 256000.0);
    }
    std::fflush(out_);
}

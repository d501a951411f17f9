#pragma once
// Timing statistics (VEK_TEMPI): code of several subsystems times its work in
// four categories. Each section adds its own time, less that of the sections
// nested inside it, to atomic totals; every 5 seconds one "[vek-time] " line
// reports the window.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

enum class TimingCategory : uint8_t { Vu1 = 0, Vif1 = 1, Gif = 2, Iop = 3 };
inline constexpr size_t kTimingCategoryCount = 4;

class TimingProfiler {
public:
    using Clock = uint64_t (*)();  // monotonic nanoseconds

    static constexpr uint64_t kReportPeriodNs = 5'000'000'000ull;
    // Nesting levels whose inner time is subtracted; deeper sections still count.
    static constexpr uint32_t kTrackedDepth = 32;

    // One open section: its category and start time (0 when the profiler is off).
    struct Section {
        TimingCategory category;
        uint64_t startNs;
    };

    // The process-wide profiler: on when VEK_TEMPI exists (even empty), read
    // once; monotonic clock; reports on standard output.
    static TimingProfiler& instance();

    // The nesting record is per host thread and shared by every profiler on
    // that thread (the program has one).
    TimingProfiler(bool enabled, Clock clock, std::FILE* reportStream);

    bool enabled() const { return enabled_; }
    Section beginSection(TimingCategory category);
    void endSection(const Section& section);

    // Run totals since start: exclusive nanoseconds and number of sections.
    uint64_t totalNs(TimingCategory category) const;
    uint64_t totalCount(TimingCategory category) const;

    static uint64_t monotonicNs();

private:
    struct Counters {
        std::atomic<uint64_t> totalNs{0};
        std::atomic<uint64_t> totalCount{0};
        std::atomic<uint64_t> windowNs{0};
        std::atomic<uint64_t> windowCount{0};
    };

    void maybeReport(uint64_t now);

    const bool enabled_;
    const Clock clock_;
    std::FILE* const reportStream_;
    std::array<Counters, kTimingCategoryCount> counters_;
    std::atomic<uint64_t> lastReportNs_{0};
};

// RAII form: opens a section of the process-wide profiler (or a given one)
// and ends it when the scope ends.
class TimedSection {
public:
    explicit TimedSection(TimingCategory category)
        : TimedSection(TimingProfiler::instance(), category) {}
    TimedSection(TimingProfiler& profiler, TimingCategory category)
        : profiler_(profiler), section_(profiler.beginSection(category)) {}
    ~TimedSection() { profiler_.endSection(section_); }
    TimedSection(const TimedSection&) = delete;
    TimedSection& operator=(const TimedSection&) = delete;

private:
    TimingProfiler& profiler_;
    TimingProfiler::Section section_;
};

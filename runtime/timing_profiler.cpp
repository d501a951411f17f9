/*
 * Measures sections of work per category and prints a periodic summary. beginSection opens a level
 * in a per-thread record; endSection closes it, adds the time not claimed by inner sections to
 * shared atomic counters, and passes its whole time up to the enclosing level. Sections must
 * therefore end on the thread that began them, innermost first. There is no timer: the report
 * check runs when a section ends, so a due report waits for the next one.
 */
#include "runtime/timing_profiler.h"

#include <chrono>
#include <cstdlib>

namespace {
// Per host thread: the nesting depth, and for each level the time of the
// sections nested one level deeper.
struct SectionNesting {
    uint32_t depth = 0;
    // Slot 0 belongs to the outermost section and collects the time of its direct children.
    uint64_t nestedNs[TimingProfiler::kTrackedDepth] = {};
};
thread_local SectionNesting tlsNesting;

size_t indexOf(TimingCategory category) { return static_cast<size_t>(category); }
}  // namespace

uint64_t TimingProfiler::monotonicNs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

TimingProfiler& TimingProfiler::instance() {
    static TimingProfiler profiler(std::getenv("VEK_TEMPI") != nullptr, &TimingProfiler::monotonicNs,
                                   stdout);
    return profiler;
}

TimingProfiler::TimingProfiler(bool enabled, Clock clock, std::FILE* reportStream)
    : enabled_(enabled), clock_(clock), reportStream_(reportStream) {}

TimingProfiler::Section TimingProfiler::beginSection(TimingCategory category) {
    if (!enabled_) return Section{category, 0};
    SectionNesting& nesting = tlsNesting;
    const uint32_t depth = nesting.depth;
    // Clears what an earlier section at this level left behind.
    if (depth < kTrackedDepth) nesting.nestedNs[depth] = 0;
    nesting.depth = depth + 1;
    // The clock is read last, so the bookkeeping above is not counted in this section.
    return Section{category, clock_()};
}

void TimingProfiler::endSection(const Section& section) {
    if (!enabled_) return;
    const uint64_t now = clock_();
    SectionNesting& nesting = tlsNesting;
    const uint32_t depth = nesting.depth;
    if (depth > 0) nesting.depth = depth - 1;

    const uint64_t whole = now - section.startNs;
    // If an outer section lasts 100 ns and its inner one 30 ns, the inner ends at depth 2, adds 30
    // to its category and puts 30 in slot 0; the outer then ends at depth 1 and adds 70. At depth
    // 33 there is no slot, so the whole time counts.
    const uint64_t nested = (depth >= 1 && depth <= kTrackedDepth) ? nesting.nestedNs[depth - 1] : 0;
    // Clamped at 0, since an unsigned subtraction would otherwise wrap to a huge time.
    const uint64_t exclusive = nested < whole ? whole - nested : 0;

    Counters& counters = counters_[indexOf(section.category)];
    counters.totalNs.fetch_add(exclusive, std::memory_order_relaxed);
    counters.windowNs.fetch_add(exclusive, std::memory_order_relaxed);
    counters.totalCount.fetch_add(1, std::memory_order_relaxed);
    counters.windowCount.fetch_add(1, std::memory_order_relaxed);

    // The enclosing section learns this one's whole time.
    if (depth >= 2 && depth <= kTrackedDepth + 1) nesting.nestedNs[depth - 2] += whole;

    maybeReport(now);
}

void TimingProfiler::maybeReport(uint64_t now) {
    uint64_t last = lastReportNs_.load(std::memory_order_acquire);
    // Zero means no window has begun; the first section to end starts one and prints nothing.
    if (last == 0) {
        lastReportNs_.compare_exchange_strong(last, now);
        return;
    }
    if (now - last < kReportPeriodNs) return;
    // Only the thread that moves the report time prints.
    if (!lastReportNs_.compare_exchange_strong(last, now)) return;

    double windowMs[kTimingCategoryCount];
    unsigned long long windowCount[kTimingCategoryCount];
    for (size_t i = 0; i < kTimingCategoryCount; ++i) {
        // exchange reads and resets in one step, so time added by another thread meanwhile lands
        // in the next window instead of being lost.
        windowMs[i] = static_cast<double>(counters_[i].windowNs.exchange(0)) / 1e6;
        windowCount[i] = counters_[i].windowCount.exchange(0);
    }
    // The real window length is used, as it can exceed 5 s: 3,000 ms of work over 6 s prints as
    // 500 ms per second.
    const double seconds = static_cast<double>(now - last) / 1e9;
    std::fprintf(reportStream_,
                 "[vek-time] last %.1f s, ms per second (1000 = a whole thread): vu1 %.0f (%lld runs), "
                 "vif1 %.0f, gif %.0f (%lld packets), iop %.0f; the rest of the game thread is game code "
                 "+ waiting\n",
                 seconds, windowMs[indexOf(TimingCategory::Vu1)] / seconds,
                 static_cast<long long>(windowCount[indexOf(TimingCategory::Vu1)]),
                 windowMs[indexOf(TimingCategory::Vif1)] / seconds,
                 windowMs[indexOf(TimingCategory::Gif)] / seconds,
                 static_cast<long long>(windowCount[indexOf(TimingCategory::Gif)]),
                 windowMs[indexOf(TimingCategory::Iop)] / seconds);
    std::fflush(reportStream_);
}

uint64_t TimingProfiler::totalNs(TimingCategory category) const {
    return counters_[indexOf(category)].totalNs.load(std::memory_order_relaxed);
}

uint64_t TimingProfiler::totalCount(TimingCategory category) const {
    return counters_[indexOf(category)].totalCount.load(std::memory_order_relaxed);
}

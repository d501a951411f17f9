// Statistics of VIF1 chains cut short: a chain that stops on a REFE tag is
// counted, and at most once every 5 seconds a line describes the latest one.

#include <chrono>
#include <cstdio>

#include "dma/path.h"
#include "runtime/guest_memory.h"

namespace {

constexpr uint32_t kRefe = 0;
constexpr int64_t kLineIntervalNanos = 5'000'000'000;

// A steady clock keeps the interval right when the system time is changed.
int64_t nowNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Takes the figures of one finished walk. Every chain raises the two chain counts, and only one
// whose last tag was a REFE goes on to the cut counts and the line.
void DmaPath::countCutChain(uint32_t startTagAddress, uint32_t tagCount, size_t byteCount, uint32_t lastTagId,
                                uint64_t lastTagUpper, const uint32_t (&tagAddresses)[4],
                                const uint64_t (&tagWords)[4]) {
    CutChainStats& stats = memory.cutChainStats;
    ++stats.chains;
    ++stats.chainsSinceLine;
    if (lastTagId != kRefe) return;
    ++stats.cutChains;
    ++stats.cutSinceLine;

    const int64_t now = nowNanos();
    // linePrinted lets the first cut chain print at once. A chain silenced here stays in the
    // counters, so a later line may say 3 of the last 40 chains.
    if (stats.linePrinted && now - stats.lastLineNanos < kLineIntervalNanos) return;
    const auto word = [](uint64_t value) { return static_cast<unsigned long long>(value); };
    std::printf("[vek-catena] VIF1 drawing chain cut short: %llu of the last %llu chains (%llu in all); this one "
                "from %x, %d tags, %zu bytes, stopped on a REFE tag at %x (%016llx %016llx); tags before it: %x "
                "%016llx, %x %016llx, %x %016llx\n",
                word(stats.cutSinceLine), word(stats.chainsSinceLine), word(stats.cutChains), startTagAddress,
                static_cast<int>(tagCount), byteCount, tagAddresses[0], word(tagWords[0]), word(lastTagUpper),
                tagAddresses[1], word(tagWords[1]), tagAddresses[2], word(tagWords[2]), tagAddresses[3],
                word(tagWords[3]));
    std::fflush(stdout);
    stats.linePrinted = true;
    stats.lastLineNanos = now;
    // Only the counts since the last line restart; stats.chains and stats.cutChains keep running.
    stats.cutSinceLine = 0;
    stats.chainsSinceLine = 0;
}

/*
 * Reduces the activity between two frame ends to one diagnostic line, printed when the gap was
 * long. Waits and transfers are added up as they happen; frameEnd then takes the profiler's
 * totals, subtracts the copies it saved at the previous frame end, and sets the differences beside
 * running averages. It finishes by updating the averages and clearing the sums, so each call
 * covers exactly one span.
 */
#include "vif/worker_spike.h"

#include <cstdio>

#include "runtime/timing_profiler.h"

void VifWorkerSpikeLine::frameEnd(uint64_t nowNs, uint64_t hookNs, size_t stillQueued,
                                  const TimingProfiler& profiler) {
    ++frameEnds_;
    // Zero marks "no earlier frame end", so the first call gets a span of 0 and cannot print.
    const uint64_t spanNs = lastFrameEndNs_ == 0 ? 0 : nowNs - lastFrameEndNs_;
    lastFrameEndNs_ = nowNs;

    const uint64_t vu1Total = profiler.totalNs(TimingCategory::Vu1);
    const uint64_t vif1Total = profiler.totalNs(TimingCategory::Vif1);
    const uint64_t gifTotal = profiler.totalNs(TimingCategory::Gif);
    const uint64_t vu1Runs = profiler.totalCount(TimingCategory::Vu1);
    const uint64_t gifPackets = profiler.totalCount(TimingCategory::Gif);
    const auto ms = [](double nanos) { return nanos / 1e6; };
    const double span = ms(static_cast<double>(spanNs));
    const double waiting = ms(static_cast<double>(waitingNs_));
    const double working = span - waiting;
    const double vu1 = ms(static_cast<double>(vu1Total - lastVu1Ns_));
    const double vif1 = ms(static_cast<double>(vif1Total - lastVif1Ns_));
    const double gif = ms(static_cast<double>(gifTotal - lastGifNs_));
    const double kilobytes = static_cast<double>(bytes_) / 1024.0;

    // The averages need more than 300 frame ends to settle before a line is worth printing; 80
    // lines is the cap for the object's life.
    if (printed_ < kMaxLines && frameEnds_ > kFrameEndsBeforeLines && spanNs > kSpikeNs) {
        ++printed_;
        std::printf("[vek-spike] VIF thread: %.1f ms between vblanks, working %.1f (usually %.1f), waiting for "
                    "work %.1f; vu1 %.1f (usually %.1f, %lld runs), vif1 %.1f (usually %.1f), gif %.1f (usually "
                    "%.1f, %lld packets), the rest %.1f; picture handoff %.1f; %u transfers (usually %.0f), %.0f KB "
                    "(usually %.0f); %zu still queued\n",
                    span, working, usualWorking_, waiting, vu1, usualVu1_,
                    static_cast<long long>(vu1Runs - lastVu1Runs_), vif1, usualVif1_, gif, usualGif_,
                    static_cast<long long>(gifPackets - lastGifPackets_), span - waiting - vu1 - vif1 - gif,
                    ms(static_cast<double>(hookNs)), static_cast<unsigned>(transfers_), usualTransfers_, kilobytes,
                    usualKb_, stillQueued);
        std::fflush(stdout);
    }

    // A plain mean at first, then a moving average: values 10 and 20 give 10, then 10 + (20 - 10)
    // / 2 = 15. From the 30th frame end on, each value moves the average by 1/30 of the
    // difference. This runs after the print, so a spike is compared with an average it has not yet
    // raised.
    const double weight = frameEnds_ < 30 ? 1.0 / static_cast<double>(frameEnds_) : 1.0 / 30.0;
    const auto follow = [weight](double& usual, double value) { usual += (value - usual) * weight; };
    follow(usualWorking_, working);
    follow(usualVu1_, vu1);
    follow(usualVif1_, vif1);
    follow(usualGif_, gif);
    follow(usualTransfers_, static_cast<double>(transfers_));
    follow(usualKb_, kilobytes);

    waitingNs_ = 0;
    transfers_ = 0;
    bytes_ = 0;
    // Saves the totals read at the top, not fresh ones, so time recorded during the print falls
    // into the next span.
    lastVu1Ns_ = vu1Total;
    lastVif1Ns_ = vif1Total;
    lastGifNs_ = gifTotal;
    lastVu1Runs_ = vu1Runs;
    lastGifPackets_ = gifPackets;
}

#pragma once
// The VIF1 worker's spike line (timing on, VEK_TEMPI): at each frame end the
// worker measures the span since the previous one and, when it is long,
// prints where the time went. Used on the worker thread only.

#include <cstddef>
#include <cstdint>

class TimingProfiler;

class VifWorkerSpikeLine {
public:
    void addWaiting(uint64_t nanos) { waitingNs_ += nanos; }
    void addTransfer(uint64_t bytes) {
        ++transfers_;
        bytes_ += bytes;
    }
    // One frame end at nowNs, whose hook took hookNs, with stillQueued items behind it.
    void frameEnd(uint64_t nowNs, uint64_t hookNs, size_t stillQueued, const TimingProfiler& profiler);

private:
    static constexpr int kMaxLines = 80;
    static constexpr uint64_t kFrameEndsBeforeLines = 300;
    static constexpr uint64_t kSpikeNs = 20'000'000;

    uint64_t lastFrameEndNs_ = 0;
    uint64_t frameEnds_ = 0;
    int printed_ = 0;
    uint64_t waitingNs_ = 0;
    uint64_t transfers_ = 0;
    uint64_t bytes_ = 0;
    uint64_t lastVu1Ns_ = 0, lastVif1Ns_ = 0, lastGifNs_ = 0, lastVu1Runs_ = 0, lastGifPackets_ = 0;
    double usualWorking_ = 0, usualVu1_ = 0, usualVif1_ = 0, usualGif_ = 0, usualTransfers_ = 0, usualKb_ = 0;
};

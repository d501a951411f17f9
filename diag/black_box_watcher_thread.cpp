// The watcher's thread: one turn every 100 ms against the recorder's state.

#include "diag/black_box.h"
#include "diag/black_box_recorder.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"

namespace BlackBox {

namespace {

// Gives the watcher its view of the recorder as separate small calls. No lock spans two of them,
// so values read in one turn can come from slightly different moments.
class RecorderWorld final : public WatcherWorld {
public:
    // Dereferences r.capture at once, so the capture must exist before the watcher's thread
    // starts.
    explicit RecorderWorld(Recorder& r) : r_(r), capture_(*r.capture) {}

    uint64_t framesShown() override { return capture_.framesShown.load(); }
    double lastFrameTime() override { return capture_.lastFrameTime.load(); }
    void setLastFrameTime(double time) override { capture_.lastFrameTime.store(time); }
    double blackSince() override { return capture_.screen.blackSince.load(); }
    void setBlackSince(double time) override { capture_.screen.blackSince.store(time); }
    bool nonDarkSeen() override { return capture_.screen.nonDarkSeen.load(); }
    bool hasProgressCounter() override { return r_.config.progressCounterHook != nullptr; }
    // Calls the hook without a null test, so hasProgressCounter() has to be asked first.
    uint64_t progress() override { return r_.config.progressCounterHook(); }
    void markProgressSeen() override { r_.progressSeen.store(true); }
    // Reading and clearing are one exchange: a bit set by another thread at that moment is either
    // returned now or left for the next call.
    uint32_t takeSentinelBits() override { return r_.sentinelSaveBits.exchange(0); }
    // Merges instead of storing: if 0x1 is given back after 0x4 was set meanwhile, the word holds
    // 0x5.
    void returnSentinelBits(uint32_t bits) override { r_.sentinelSaveBits.fetch_or(bits); }
    bool requestSave(const char* reason, int32_t images, bool followUp) override {
        return r_.requests.request(reason, images, followUp);
    }
    void note(const std::string& text) override { appendLogLine(text.c_str(), false); }
    void periodicLine(const std::string& text) override { appendLogLine(text.c_str(), true); }
    // The exchange hands over what has gathered since the previous take and restarts the sum from
    // zero.
    double takeCaptureSeconds() override { return capture_.captureSeconds.exchange(0.0); }
    double takeSentinelSeconds() override { return capture_.sentinelSeconds.exchange(0.0); }
    float takeLongestFrameGap() override { return capture_.longestFrameGap.exchange(0.0f); }
    uint64_t thumbnailsWritten() override { return capture_.thumbnailsWritten.load(); }
    uint64_t loadLines() override { return r_.log.loadLines(); }
    uint64_t errorLines() override { return r_.log.errorLines(); }

private:
    Recorder& r_;
    FrameCapture& capture_;
};

}  // namespace

void watcherThread() {
    Recorder& r = recorder();
    platform::setCurrentThreadName("vek-bb-watcher");
    platform::lowerCurrentThreadPriority();
    RecorderWorld world(r);
    Watcher watcher(r.config, r.speed, secondsSinceStart());
    for (;;) {
        // The pause comes on top of the turn's own time, so turns start a little over 100 ms
        // apart.
        platform::sleepNanoseconds(100'000'000);
        watcher.turn(world, secondsSinceStart());
    }
}

}  // namespace BlackBox

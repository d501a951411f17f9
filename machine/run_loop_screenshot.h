#pragma once
// Screenshots of the window loop (VEK_FOTO): "<prefix>_NN.png" of the
// picture being shown, on request of the remote control or every
// VEK_FOTO_OGNI seconds, and with VEK_FOTO_VRAM the GS local memory beside it.
// The window thread only copies the picture; a writer thread of its own
// encodes and writes it, so a shot costs the window no frame.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/host_clock.h"
#include "platform/host_thread.h"

struct ScreenshotSettings {
    std::string prefix;          // VEK_FOTO; empty takes no shots
    double periodSeconds = 5.0;  // VEK_FOTO_OGNI; 0 or less: only on request
    bool saveVram = false;       // VEK_FOTO_VRAM exists

    // Read once by the window loop; a VEK_FOTO_OGNI that is not a number of
    // 0 or more is named and leaves the 5 seconds.
    static ScreenshotSettings fromEnvironment();
};

class Screenshots {
public:
    static constexpr uint32_t kVramBytes = 0x400000;
    // Shots copied but not yet written; a shot due while this many wait is
    // dropped (and said so), so a slow disk never holds the window.
    static constexpr size_t kMaxPendingShots = 4;

    // requested is the flag that asks for one shot (the remote control's).
    Screenshots(ScreenshotSettings settings, platform::HostClock& clock, std::atomic<bool>& requested);
    // Writes the shots still waiting, then stops the writer.
    ~Screenshots();
    Screenshots(const Screenshots&) = delete;
    Screenshots& operator=(const Screenshots&) = delete;

    // The screenshot step for a packed width x height RGBA picture about to be
    // shown; frameBase is printed with it, gsMemory (4 MB, may be null) is
    // saved beside it when asked. The first periodic shot falls one period
    // after the first picture; a due shot without a usable picture is dropped.
    // The picture (and the GS memory) is copied here; the files are written
    // by the writer thread, which prints "[vek] foto <file> ...: salvata", or
    // "ERRORE" with the reason.
    void onPicture(const std::vector<uint8_t>& picture, uint32_t width, uint32_t height, uint32_t frameBase,
                   const uint8_t* gsMemory);
    // Waits until every shot taken so far has been written (or has failed).
    void finishWriting();
    // For an end of the process that does not come back through the window
    // loop (the time limit): waits, at most timeoutNs, until the shots the
    // window loop has taken so far are written. False when the wait ran out.
    static bool finishPendingBeforeEnd(int64_t timeoutNs);

    int shotCount() const { return counter_; }
    // Whether any shot can be taken (a prefix is set): else onPicture does nothing.
    bool wantsPictures() const { return !settings_.prefix.empty(); }

private:
    struct Shot {
        int number = 0;
        uint32_t width = 0, height = 0, frameBase = 0;
        std::vector<uint8_t> pixels;  // opaque RGBA
        std::vector<uint8_t> vram;    // empty unless asked
    };
    void writerLoop();
    void write(const Shot& shot) const;

    ScreenshotSettings settings_;
    platform::HostClock& clock_;
    std::atomic<bool>& requested_;
    bool scheduled_ = false;
    int64_t nextShotNs_ = 0;
    int counter_ = 0;

    std::mutex mutex_;
    std::condition_variable wake_;  // a shot queued, or the stop
    std::condition_variable idle_;  // the queue emptied and nothing is being written
    std::deque<Shot> queue_;
    std::vector<std::vector<uint8_t>> spare_;  // written shots' buffers, reused
    bool writing_ = false;
    bool stopping_ = false;
    platform::HostThread writer_;  // started with the first shot
};

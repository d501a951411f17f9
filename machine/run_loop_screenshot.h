#pragma once
// Screenshots of the window loop (VEK_FOTO): "<prefix>_NN.png" of the
// picture being shown, on request of the remote control or every
// VEK_FOTO_OGNI seconds, and with VEK_FOTO_VRAM the GS local memory beside it.
// The window thread only copies the picture; a writer thread of its own
// encodes and writes it, so a shot costs the window no frame. Numbers go on
// above the highest shot already there, and each name is taken by exclusive
// creation: a shot never writes over a file it did not make.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host_clock.h"
#include "platform/host_thread.h"

struct ScreenshotSettings {
    std::string prefix;          // VEK_FOTO; empty takes no shots
    double periodSeconds = 5.0;  // VEK_FOTO_OGNI; 0 or less: only on request
    bool saveVram = false;       // VEK_FOTO_VRAM exists
    // Tests: runs on the writer thread once a shot's file is open, before
    // its bytes go in (a disk that does not answer).
    std::function<void(const std::string& path)> beforeWrite;

    // Read once by the window loop; a VEK_FOTO_OGNI that is not a number of
    // 0 or more is named and leaves the 5 seconds.
    static ScreenshotSettings fromEnvironment();
};

// A line that could come for every shot (a shot dropped, a shot not
// written): said whole the first time and whenever its reason changes, then
// as a count of the ones since, at most once a second.
class RepeatedLine {
public:
    // countFormat takes the count (unsigned long long) and the reason.
    explicit RepeatedLine(const char* countFormat) : countFormat_(countFormat) {}
    // True when the caller is to say the line whole now; otherwise it is
    // counted, and the count said once a second has passed since the last.
    bool occurs(const std::string& reason, int64_t nowNs);
    // Says the count when a second has passed since the last line.
    void tick(int64_t nowNs);
    // Says the count of the ones not said yet.
    void sayCount();

private:
    const char* countFormat_;
    std::string reason_;
    bool said_ = false;
    int64_t lastSaidNs_ = 0;
    unsigned long long unsaid_ = 0;
};

class Screenshots {
public:
    static constexpr uint32_t kVramBytes = 0x400000;
    // Shots copied but not yet written; a shot due while this many wait is
    // dropped (and said so), so a slow disk never holds the window.
    static constexpr size_t kMaxPendingShots = 4;
    // How long the end of the window loop waits for the shots still being
    // written, as the time limit does.
    static constexpr int64_t kEndWaitNs = 2'000'000'000;

    // requests counts the shots asked for (the remote control's): each one
    // is served by one shot.
    Screenshots(ScreenshotSettings settings, platform::HostClock& clock, std::atomic<uint32_t>& requests);
    // Waits at most kEndWaitNs for the shots still waiting to be written;
    // those that are not by then are named (finishWithin), and the writer is
    // left to the end of the process.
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
    // The end: takes no more shots, and waits at most timeoutNs until every
    // shot taken so far has been written (or has failed). When the wait runs
    // out, the shots are given up: the ones not written are named, a file
    // being written is removed (no cut shot stands), and none is written
    // after. False then.
    bool finishWithin(int64_t timeoutNs);
    // For an end of the process that does not come back through the window
    // loop (the time limit): finishWithin on the window loop's shots.
    static bool finishPendingBeforeEnd(int64_t timeoutNs);

    int shotCount() const { return counter_; }
    // Whether any shot can be taken (a prefix is set): else onPicture does nothing.
    bool wantsPictures() const { return !settings_.prefix.empty(); }

private:
    struct Shot {
        uint32_t width = 0, height = 0, frameBase = 0;
        std::vector<uint8_t> pixels;  // opaque RGBA
        std::vector<uint8_t> vram;    // empty unless asked
    };
    // The writer's state, shared with its thread, which may outlive this
    // object when the end gives it up.
    struct Writer;

    bool takeRequest();

    ScreenshotSettings settings_;
    platform::HostClock& clock_;
    std::atomic<uint32_t>& requests_;
    bool scheduled_ = false;
    int64_t nextShotNs_ = 0;
    int counter_ = 0;
    RepeatedLine dropped_;  // window thread only

    std::shared_ptr<Writer> writer_;
    platform::HostThread thread_;  // started with the first shot
};

#pragma once
// GSRendererLibrary: one hardware GS renderer library (libvek-gs.so) loaded
// by absolute path from a folder, and the calls that mirror the GS front
// end's input to it. GSDllBridge keeps the process's one instance, with the
// program's folder; tests make their own.
//
// The library is chosen once (load), opened once (ensureOpen), and never
// tried again once refused, failed or closed. The mirrors, onVsync and close
// take the recursive mutex; usesGpuPicture, framesShown, grabFrame,
// toggleWireframe and pace take none.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gs/renderer_choice.h"
#include "gs/widescreen_decision.h"

struct GsPrivilegedRegisters;

// What the bridge reads of the game's display features at each frame end.
struct GSDisplayFeatures {
    bool widescreenEnabled = false;
    GSSceneCounters scenes;
};

// What VEK_GRAPHICS asks for: empty when unset or when it does not ask for
// the hardware renderer; a value not taken as it stands is named once.
std::optional<GSRendererChoice> graphicsSwitchChoice();
// The frames between the hardware renderer's snapshots, from
// VEK_GPU_SNAP_EVERY: a whole number of 0 or more, 0 (none) when unset or
// refused (a refused value is named); read once.
uint64_t snapshotPeriodFromSwitch();

class GSRendererLibrary {
public:
    // The host's name of the library, looked for in the folder.
    static constexpr const char* kFileName = "libvek-gs.so";
    static constexpr uint32_t kGrabBytes = 409600;

    using FeatureReader = GSDisplayFeatures (*)();

    // folder: where the library, the `gpu` file and launcher.ini lie and
    // where snapshots go.
    explicit GSRendererLibrary(std::filesystem::path folder);
    ~GSRendererLibrary();
    GSRendererLibrary(const GSRendererLibrary&) = delete;
    GSRendererLibrary& operator=(const GSRendererLibrary&) = delete;

    bool load();
    bool ensureOpen();
    // The game window's native handle, the parent of the library's window.
    void setGameWindow(void* window) { gameWindow_.store(window); }
    void setFeatureReader(FeatureReader reader) { featureReader_.store(reader); }
    // Registers close as an exit handler when the library opens.
    void setCloseAtExit(void (*handler)()) { closeAtExit_ = handler; }

    void sendGifPacket(const uint8_t* bytes, uint32_t size);
    void sendRegisterWrite(uint8_t reg, uint64_t value);
    void sendImageTransfer(uint64_t bitbltbuf, uint64_t trxpos, uint64_t trxreg, uint64_t trxdir,
                           const uint8_t* bytes, uint32_t size);
    void onVsync(const GsPrivilegedRegisters* privileged);

    bool usesGpuPicture() const { return cpuDrawingOff_.load(std::memory_order_acquire); }
    bool framesShown(uint64_t& count);
    bool grabFrame(std::vector<uint8_t>& out, int32_t& width, int32_t& height);
    void toggleWireframe();
    int64_t pace(uint32_t vblankPeriodMicros);
    // Snapshots of the next frames (the remote control's "gpufoto").
    void requestSnapshots(int32_t frames) { pendingSnapshots_.store(frames); }
    void close();

    const GSRendererChoice& choice() const { return choice_; }
    bool isLoaded() const { return state_ == 1; }
    bool isOpen() const { return open_; }

private:
    struct Entries;

    bool decide();
    // VEK_RESHADE when set (on when it starts with 1), else the launcher's line.
    bool injectorWanted() const;
    void appendGifTag(uint32_t nloop, uint32_t flg, uint32_t nreg, uint64_t regs);
    void sendBuffer();
    void copyDisplayRegisters(const GsPrivilegedRegisters& privileged, uint8_t* block);
    void decideWidescreen(uint64_t frame);
    void takeSnapshots();

    const std::filesystem::path folder_;
    std::recursive_mutex mutex_;
    int state_ = 0;  // 0 undecided, 1 loaded, -1 not loaded
    bool open_ = false;
    GSRendererChoice choice_;
    std::atomic<bool> cpuDrawingOff_{false};
    void* handle_ = nullptr;
    Entries* entries_ = nullptr;
    std::atomic<void*> wireframeEntry_{nullptr};
    std::atomic<void*> paceEntry_{nullptr};
    std::atomic<void*> gameWindow_{nullptr};
    std::atomic<FeatureReader> featureReader_{nullptr};
    void (*closeAtExit_)() = nullptr;
    std::vector<uint64_t> packet_;
    uint64_t callsBeforeWindow_ = 0;
    std::atomic<bool> wireframeAvailable_{false};
    bool wireframeOn_ = false;
    bool wireframeUnavailablePrinted_ = false;
    uint64_t lastGrabId_ = 0;
    uint8_t parity_ = 0;
    bool displayPrinted_ = false;
    uint64_t frame_ = 0;
    GSWidescreenDecision widescreen_;
    int lastWideSent_ = -1;
    std::atomic<int32_t> pendingSnapshots_{0};
};

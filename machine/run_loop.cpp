// PS2Runtime::run: resets the run state, starts the game thread and keeps the
// main thread in the window loop until the run stops, the game thread ends or
// the window is closed; then takes everything down in a fixed order.

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include "audio/sd_remote_state.h"
#include "diag/black_box.h"
#include "diag/frame_counters.h"
#include "renderer/bande.h"
#include "gs/dll_bridge.h"
#include "gs/front_end.h"
#include "gs/host_window.h"
#include "input/mouse_look.h"
#include "input/pointer_window.h"
#include "sif/iop_runtime.h"
#include "sif/tables.h"
#include "kernel/ee_scheduler.h"
#include "movies/film_state.h"
#include "movies/hd_film.h"
#include "platform/env_switch.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"
#include "platform/media_input_codes.h"
#include "machine/host_window_state.h"
#include "runtime/ps2_runtime.h"
#include "machine/run_loop_film_overlay.h"
#include "machine/run_loop_game_thread.h"
#include "machine/run_loop_picture.h"
#include "machine/run_loop_screenshot.h"
#include "runtime/runtime_log.h"
#include "vu/vu_core.h"

namespace {

constexpr uint32_t kInitialSp = 0x01FFFFF0;
constexpr uint32_t kStandInWidth = 640;   // the size drawn for a picture of unknown size
constexpr uint32_t kStandInHeight = 448;
constexpr uint64_t kLibraryCatchUpFrames = 60;
constexpr int64_t kWindowReportPeriodNs = 5'000'000'000;

// With VEK_TEMPI: turns per second and the longest turn, every 5 s on stderr.
class WindowStatistics {
public:
    WindowStatistics() : on_(platform::envExists("VEK_TEMPI")) {}

    void onTurn(const media::Window& window) {
        if (!on_) return;
        const int64_t now = platform::monotonicNanoseconds();
        if (lastReport_ == 0) {
            lastReport_ = lastTurn_ = now;
            return;
        }
        longestMs_ = std::max(longestMs_, double(now - lastTurn_) / 1e6);
        lastTurn_ = now;
        ++turns_;
        const int64_t elapsed = now - lastReport_;
        if (elapsed < kWindowReportPeriodNs) return;
        std::fprintf(stderr, "[window] %.1f turns/s, longest %.0f ms, %s%s\n", double(turns_) * 1e9 / double(elapsed),
                     longestMs_, window.isFocused() ? "focused" : "not focused",
                     window.isMinimized() ? ", minimized" : "");
        turns_ = 0;
        longestMs_ = 0.0;
        lastReport_ = now;
    }

private:
    const bool on_;
    int64_t lastTurn_ = 0;
    int64_t lastReport_ = 0;
    double longestMs_ = 0.0;
    uint64_t turns_ = 0;
};

// The window loop's state, kept between turns.
class WindowLoop {
public:
    WindowLoop(PS2Runtime& runtime, media::Window& window)
        : runtime_(runtime),
          window_(window),
          pointerWindow_(window),
          staging_(media::kPictureBytes, 0),
          screenshots_(ScreenshotSettings::fromEnvironment(), platform::realHostClock(), screenshotRequests) {}

    // One turn; false when the window asked to close.
    bool turn() {
        statistics_.onTurn(window_);
        const uint64_t vsync = runtime_.scheduler().vsyncCount();
        if (GSDllBridge::usesGpuPicture()) {
            reportLibraryFrames(vsync);
            drawWidth_ = 0;
        } else {
            showProcessorPicture(vsync);
            uploadWhenShown();
        }

        window_.beginFrame();
        if (drawWidth_ != 0) {
            const media::Size size = window_.drawableSize();
            window_.drawPicture(int(drawWidth_), int(drawHeight_), letterboxRect(size.width, size.height));
        }
        filmOverlay_.drawOver(window_);
        const AttachHooks& hooks = runtime_.attachHooks;
        if (hooks.attached && hooks.frame != nullptr) hooks.frame(&runtime_, hooks.userData);
        window_.endFrame();
        MouseLook::frameWindowUpdate(pointerWindow_);
        handleKeys();

        if (window_.closeRequested()) {
            BlackBox::markWindowClosed();
            RUNTIME_LOG("[run] window close requested, breaking out of loop\n");
            runtime_.requestStop();
            return false;
        }
        return true;
    }

private:
    // vek-gs.dll draws its own picture; the loop only reports the frames.
    void reportLibraryFrames(uint64_t vsync) {
        uint64_t shown = 0;
        if (!GSDllBridge::framesShown(shown)) {
            if (vsync != lastShownVsync_) {
                lastShownVsync_ = vsync;
                presentedFrameCount.fetch_add(1);
                BlackBox::onFrameShown(nullptr, 0, 0);
            }
            return;
        }
        if (shown > lastLibraryFrame_ + kLibraryCatchUpFrames) lastLibraryFrame_ = shown - kLibraryCatchUpFrames;
        if (lastLibraryFrame_ >= shown) return;
        int32_t width = 0;
        int32_t height = 0;
        const bool grabbed = BlackBox::isOn() && GSDllBridge::grabFrame(grabBuffer_, width, height);
        reportFirstPicture();
        for (uint64_t frame = lastLibraryFrame_ + 1; frame <= shown; ++frame) {
            presentedFrameCount.fetch_add(1);
            if (frame == shown && grabbed) {
                BlackBox::onFrameShown(grabBuffer_.data(), width, height);
            } else {
                BlackBox::onFrameShown(nullptr, 0, 0);
            }
        }
        lastLibraryFrame_ = shown;
    }

    // One line when the game's first picture reaches the window (shown, or
    // made for the screenshots and the black box of a hidden window): the
    // mark that bench/measure_startup.sh takes start-up time to.
    void reportFirstPicture() {
        if (firstPictureReported_) return;
        firstPictureReported_ = true;
        std::printf("[vek] first picture shown\n");
        std::fflush(stdout);
    }

    // The software renderer's picture: one upload per new vsync.
    void showProcessorPicture(uint64_t vsync) {
        if (presentedOnce_ && vsync == lastPresentedVsync_ && !pictureOwed_) {
            if (textureValid_) {
                drawWidth_ = lastWidth_ != 0 ? lastWidth_ : kStandInWidth;
                drawHeight_ = lastHeight_ != 0 ? lastHeight_ : kStandInHeight;
            }
            return;
        }
        lastPresentedVsync_ = vsync;
        presentedOnce_ = true;
        if (!window_.isVisible() && !screenshots_.wantsPictures() && !BlackBox::isOn()) {
            // Nothing shows, shoots or records the picture: none is made
            // until one of them wants it (the window is shown).
            pictureOwed_ = true;
            return;
        }
        pictureOwed_ = false;
        runtime_.memory.waitVu1Idle();
        runtime_.gs->presentFrame();

        picture_.clear();
        runtime_.memory.waitVu1Idle();
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t frameBase = 0;
        if (runtime_.gs->fetchPresentedFrame(picture_, &width, &height, &frameBase, nullptr, nullptr)) {
            reportFirstPicture();
            lastWidth_ = width;
            lastHeight_ = height;
            presentedFrameCount.fetch_add(1);
            if (picture_.size() >= size_t(width) * height * 4) {
                BlackBox::onFrameShown(picture_.data(), int(width), int(height));
            }
            screenshots_.onPicture(picture_, width, height, frameBase, runtime_.memory.getGSMemory());
            pendingPicture_.swap(picture_);
            pendingWidth_ = width;
            pendingHeight_ = height;
            pendingUpload_ = Upload::picture;
            drawWidth_ = width;
            drawHeight_ = std::max<uint32_t>(height, 1);
            pictureShown_ = true;
        } else if (pictureShown_) {
            // A frame without a picture keeps the last one on the screen.
            drawWidth_ = lastWidth_;
            drawHeight_ = std::max<uint32_t>(lastHeight_, 1);
        } else {
            if (!standInUploaded_) pendingUpload_ = Upload::standIn;
            lastWidth_ = kStandInWidth;
            lastHeight_ = kStandInHeight;
            drawWidth_ = kStandInWidth;
            drawHeight_ = kStandInHeight;
            // The shots show what the window shows, also before any picture exists.
            if (standIn_.empty()) fillMagenta(standIn_, kStandInWidth, kStandInHeight);
            screenshots_.onPicture(standIn_, kStandInWidth, kStandInHeight, 0, runtime_.memory.getGSMemory());
        }
        textureValid_ = true;
    }

    // The window's texture takes the latest picture only while the window is
    // shown: a hidden window keeps it waiting, so that its frames cost no
    // copy and no upload; the first shown turn uploads it.
    void uploadWhenShown() {
        if (pendingUpload_ == Upload::none || !window_.isVisible()) return;
        if (pendingUpload_ == Upload::picture) {
            copyPictureToStaging(pendingPicture_, pendingWidth_, pendingHeight_, staging_);
            standInUploaded_ = false;
        } else {
            fillMagenta(staging_, media::kPictureWidth, media::kPictureHeight);
            standInUploaded_ = true;
        }
        window_.updatePicture(staging_);
        pendingUpload_ = Upload::none;
    }

    void handleKeys() {
        const media::InputSnapshot& input = window_.input();
        if (input.wasKeyPressed(media::key::F3)) GSBande::requestFrameDump();
        if (input.wasKeyPressed(media::key::F6)) VuCore::toggleExactCheck();
        if (input.wasKeyPressed(media::key::F7)) GSDllBridge::toggleWireframe();
        const bool altHeld = input.isKeyDown(media::key::LeftAlt) || input.isKeyDown(media::key::RightAlt);
        if (input.wasKeyPressed(media::key::F11) || (altHeld && input.wasKeyPressed(media::key::Enter))) {
            HostWindow::toggleBorderlessFullscreen(&window_);
        }
    }

    PS2Runtime& runtime_;
    media::Window& window_;
    MouseLook::MediaPointerWindow pointerWindow_;
    WindowStatistics statistics_;
    enum class Upload { none, picture, standIn };

    std::vector<uint8_t> picture_;
    std::vector<uint8_t> pendingPicture_;  // the latest picture, until the texture takes it
    uint32_t pendingWidth_ = 0;
    uint32_t pendingHeight_ = 0;
    Upload pendingUpload_ = Upload::none;
    bool standInUploaded_ = false;  // the texture holds the stand-in
    std::vector<uint8_t> staging_;
    std::vector<uint8_t> standIn_;
    std::vector<uint8_t> grabBuffer_;
    uint64_t lastPresentedVsync_ = ~0ull;
    uint64_t lastShownVsync_ = ~0ull;
    uint64_t lastLibraryFrame_ = 0;
    bool presentedOnce_ = false;
    bool pictureOwed_ = false;  // vsyncs passed without a picture being made
    bool pictureShown_ = false;  // a presented picture replaced the stand-in
    bool textureValid_ = false;
    uint32_t lastWidth_ = 0;
    uint32_t lastHeight_ = 0;
    uint32_t drawWidth_ = 0;
    uint32_t drawHeight_ = 0;
    Screenshots screenshots_;
    bool firstPictureReported_ = false;
    FilmOverlay filmOverlay_;
};

}  // namespace

void PS2Runtime::run() {
    stopRequested.store(false);
    ps2_stubs::resetSifState();
    iop->reset();
    ps2_stubs::resetSdRemoteState();
    ps2_stubs::resetMpegState();
    prepareKernelWords(memory.getRDRAM());

    mainContext.gpr[kRegA0] = GuestReg128{};
    mainContext.gpr[kRegA1] = GuestReg128{};
    mainContext.gpr[kRegSp] = GuestReg128{};
    mainContext.gpr[kRegSp].u64[0] = kInitialSp;
    lastDispatch = DispatchPoint{mainContext.pc, mainContext.u32(kRegRa), kInitialSp, mainContext.u32(kRegGp)};
    RUNTIME_LOG("Starting execution at address 0x%x\n", mainContext.pc);

    media::Window& window = hostWindowState().window;
    std::atomic<bool> done{false};
    platform::HostThread gameThread(gameThreadMain, GameThreadStart{this, &done});
    try {
        WindowLoop loop(*this, window);
        while (!isStopRequested() && !done.load(std::memory_order_acquire)) {
            if (!loop.turn()) break;
        }
    } catch (...) {
        // The game thread must not outlive the run, whatever ended the loop.
        requestStop();
        gameThread.join();
        throw;
    }

    requestStop();
    gameThread.join();
    GSDllBridge::close();
    FilmOverlay::noteWindowGone();
    HdFilm::stopAndWait();
    if (attachHooks.attached && attachHooks.detach != nullptr) {
        attachHooks.detach(this, attachHooks.userData);
        attachHooks.attached = false;
    }
    window.close();
    RUNTIME_LOG("[run] exiting loop\n");
}

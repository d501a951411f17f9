// The machine assembly: PS2Runtime's construction, which builds the owned
// subsystems, the wiring of their hooks and the opening of the host window
// and audio device.

#include "runtime/ps2_runtime.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#include "audio/audio_stretch.h"
#include "audio/spu_sfx_player.h"
#include "cdvd/guest_open_file_table.h"
#include "cdvd/rom0_profile_registry.h"
#include "vif/gif_packet_queue.h"
#include "graphics/wiring.h"
#include "renderer/bande.h"
#include "gs/dll_bridge.h"
#include "gs/front_end.h"
#include "gs/renderer_library.h"
#include "gs/host_window.h"
#include "sif/iop_runtime.h"
#include "sif/iop_wiring.h"
#include "kernel/ee_scheduler.h"
#include "kernel/scheduler_wiring.h"
#include "machine/host_window_state.h"
#include "machine/run_loop_audio.h"
#include "machine/run_loop_game_thread.h"
#include "platform/env_switch.h"
#include "port/display_options.h"
#include "runtime/timing_profiler.h"
#include "runtime/vu1_engine_table.h"
#include "vu/vu1_program_cache.h"
#include "vu/vu_core.h"
#include "vif/path.h"

namespace {

// The subsystems the machine builds, by value, in construction order; the
// runtime reaches them through the pointers of PS2RuntimeParts.
struct MachineParts {
    GifPacketQueue gifQueue;
    GSFrontEnd gs;
    SpuSfxPlayer sfx;
    Rom0ProfileRegistry rom0Profiles;
    GuestOpenFileTable openFiles;
    VuCore vu0;
    VuCore vu1;
};

PS2RuntimeParts machineParts() {
    auto owned = std::make_shared<MachineParts>();
    PS2RuntimeParts parts;
    parts.gifQueue = &owned->gifQueue;
    parts.gs = &owned->gs;
    parts.sfx = &owned->sfx;
    parts.rom0Profiles = &owned->rom0Profiles;
    parts.openFiles = &owned->openFiles;
    parts.vu0 = &owned->vu0;
    parts.vu1 = &owned->vu1;
    parts.owner = std::move(owned);
    return parts;
}

constexpr uint32_t kVu1MemoryBytes = 0x4000;
constexpr uint32_t kVu1StepBudget = 0x10000;
constexpr uint32_t kVu1StopFlagBits = 0x600;  // VU0 status bits 9 and 10: VU1 D-bit and T-bit stops
constexpr uint32_t kContinueProgram = 0xFFFFFFFFu;

constexpr int kWindowWidth = 640;
constexpr int kWindowHeight = 448;

// The runtime's main context: fresh values plus VF0 = (0,0,0,1) and R = 1.0.
void resetMainContext(R5900Context& ctx) {
    ctx.resetToFresh();
    ctx.vf[0].f32[3] = 1.0f;
    for (float& lane : ctx.vuR.f32) lane = 1.0f;
}

// The context a VU1 program reads FBRST from and leaves its stop flags in: the
// game thread's current guest context (or the main one), else one fresh
// context shared by every other thread (the VIF1 worker).
R5900Context& vu1ControlContext(PS2Runtime& runtime) {
    if (isGameThread()) {
        if (runtime.hasScheduler()) {
            if (R5900Context* current = runtime.scheduler().currentThreadRecord()) return *current;
        }
        return runtime.mainContext;
    }
    static R5900Context otherThreads = R5900Context::fresh();
    return otherThreads;
}

// The body of the VU1 program start and continue callbacks: the outside
// engine when it owns VU1 micro memory, else the built-in VU1.
void runVu1(PS2Runtime& runtime, bool continueMode, uint32_t startAddress, uint32_t top, uint32_t itop) {
    R5900Context& ctx = vu1ControlContext(runtime);
    GuestMemory& memory = runtime.memory;
    const Vu1EngineTable& engine = vu1EngineTable();
    const uint32_t start = continueMode ? kContinueProgram : startAddress;

    if (engine.execute != nullptr && engine.microMemory == memory.getVU1Code()) {
        uint16_t status = 0;
        {
            TimedSection timed(TimingCategory::Vu1);
            status = engine.execute(start, top, itop, ctx.vuFbrst, memory.vu1MicroGeneration.load());
        }
        ctx.vu0Status = (ctx.vu0Status & ~kVu1StopFlagBits) | (status & kVu1StopFlagBits);
        return;
    }

    VuCore& vu1 = *runtime.vu1;
    vu1.dBitEnable = uint8_t((ctx.vuFbrst >> 10) & 1);
    vu1.tBitEnable = uint8_t((ctx.vuFbrst >> 11) & 1);
    const bool compare =
        engine.compareBefore != nullptr &&
        engine.compareBefore(vu1, memory.getVU1Code(), memory.getVU1Data(), memory.vu1MicroGeneration.load(), start,
                             top, itop, ctx.vuFbrst);
    // For a comparison with the outside engine, the PATH1 packets of this run
    // are captured on this thread (and still delivered), then handed over.
    std::vector<std::vector<uint8_t>> captured;
    struct CaptureScope {
        bool installed;
        ~CaptureScope() {
            if (installed) VifPath::installPacketCapture(nullptr);
        }
    } captureScope{compare};
    if (compare) VifPath::installPacketCapture(&captured);
    if (continueMode) {
        vu1.continueProgram(memory.getVU1Code(), kVu1MemoryBytes, memory.getVU1Data(), kVu1MemoryBytes, *runtime.gs,
                            memory, top, itop, kVu1StepBudget);
    } else {
        vu1.startProgram(memory.getVU1Code(), kVu1MemoryBytes, memory.getVU1Data(), kVu1MemoryBytes, *runtime.gs,
                         memory, startAddress, top, itop, kVu1StepBudget);
    }
    if (compare && engine.compareAfter != nullptr) engine.compareAfter(vu1, memory.getVU1Data(), &captured);
    ctx.vu0Status = (ctx.vu0Status & ~kVu1StopFlagBits) | (uint32_t(vu1.stoppedByD ? 1 : 0) << 9) |
                    (uint32_t(vu1.stoppedByT ? 1 : 0) << 10);
}

// The binding behind PS2Runtime::syncCoreSubsystems (runtime/), for memory
// blocks that are new: the GS front end on GS memory, the GIF packet queue,
// the frame-end and VU1 hooks, then a reset of the IOP and both VUs.
bool bindCoreSubsystems(PS2Runtime& runtime) {
    bindGraphics(runtime);
    GuestMemory& memory = runtime.memory;
    memory.vu1StartCallback = [&runtime](uint32_t startAddress, uint32_t top, uint32_t itop) {
        runVu1(runtime, false, startAddress, top, itop);
    };
    memory.vu1ContinueCallback = [&runtime](uint32_t top, uint32_t itop) { runVu1(runtime, true, 0, top, itop); };

    runtime.iop->reset();
    runtime.vu0->reset();
    runtime.vu1->reset();
    return true;
}

// The machine's part of ~PS2Runtime, after the stop and the VIF1 worker's end.
void tearDownMachine(PS2Runtime& runtime) {
    // The translated VU1 programs go only now that no VU1 program can run.
    Vu1ProgramCache::destroy();
    runtime.iop.reset();
    runtime.iopHost.reset();
    HostWindowState& host = hostWindowState();
    if (host.audio.isReady()) {
        host.audio.setStreamCallback(nullptr);
        host.audio.close();
        runtime.sfx->audioReady.store(false);
    }
    runtime.sfx->shutdown();
    runtime.sfx->setOutput(nullptr);
    AttachHooks& hooks = runtime.attachHooks;
    if (hooks.attached && hooks.detach != nullptr) {
        hooks.detach(&runtime, hooks.userData);
        hooks.attached = false;
    }
    if (host.window.isOpen()) host.window.close();
}

}  // namespace

// Each layer's share of the wiring is its own (graphics/wiring.h,
// sif/iop_wiring.h, kernel/scheduler_wiring.h), so that the tests of a layer
// build their runtime the same way; the machine adds its own hooks.
PS2Runtime::PS2Runtime() : PS2Runtime(machineParts()) {
    installGraphics(*this);
    sfx->init();
    vu0->init(0);
    vu1->init(1);
    installIopSide(*this);
    coreBinder = &bindCoreSubsystems;
    teardown = &tearDownMachine;
    installScheduler(*this);
    resetMainContext(mainContext);
}

// --- binding and initialization --------------------------------------------

bool PS2Runtime::initialize(const char* title) {
    try {
        GSBande::readDebugSwitches();
        if (!memory.initialize(GuestMemory::kRdramSize)) {
            std::fprintf(stderr, "Failed to initialize PS2 memory\n");
            return false;
        }
        if (!syncCoreSubsystems()) {
            std::fprintf(stderr, "Failed to bind runtime core subsystems\n");
            return false;
        }

        HostWindowState& host = hostWindowState();
        if (!openGameWindow(title, kWindowWidth, kWindowHeight)) {
            std::fprintf(stderr, "Failed to initialize PS2 runtime: %s\n", host.window.lastError().c_str());
            return false;
        }
        HostWindow::attachGameWindow(&host.window);
        HostWindow::loadLauncherIcons(&host.window);
        GSDllBridge::setGameWindow(&host.window);
        GSDllBridge::setDisplayFeatureReader(&DisplayOptions::displayFeatures);
        // VEK_WIDESCREEN widens the window to 796, 1061 or 1592, still 448 high.
        const int width = DisplayOptions::windowWidth();
        if (width != kWindowWidth) host.window.setSize(width, kWindowHeight);
        if (platform::envStartsWithOne("VEK_FULLSCREEN") && !host.hidden) {
            HostWindow::toggleBorderlessFullscreen(&host.window);
        }

        installSpu2GuestClock();
        if (!platform::envExists("VEK_MUTO")) {
            if (!host.audio.open(media::kDefaultAudioBufferFrames)) {
                std::printf("[vek] audio: nessun dispositivo\n");
                std::fflush(stdout);
            } else {
                setAudioStretchOn(AudioStretch::setup());
                host.audio.setStreamCallback(
                    [](int16_t* frames, unsigned count) { PS2Runtime::audioCallback(frames, count); });
                if (const char* volume = platform::envValue("VEK_AUDIO_VOLUME")) {
                    // Anything but a number from 0 to 4 is named and leaves full volume.
                    if (const std::optional<float> level = media::AudioDevice::masterVolumeFromText(volume)) {
                        host.audio.setMasterVolume(*level);
                    } else {
                        platform::reportSwitchValue("VEK_AUDIO_VOLUME", volume, "not a number from 0 to 4",
                                                    "full volume (1.0)");
                    }
                }
                std::printf("[vek] audio: flusso a 48 kHz acceso\n");
                std::fflush(stdout);
            }
        }
        if (host.audio.isReady()) sfx->setOutput(makeMixerSfxOutput(host.audio.mixer()));
        sfx->audioReady.store(host.audio.isReady());

        host.window.setTargetFps(60);
        if (attachHooks.attach != nullptr) {
            attachHooks.attach(this, attachHooks.userData);
            attachHooks.attached = true;
        }
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Failed to initialize PS2 runtime: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Failed to initialize PS2 runtime: unknown exception\n");
    }
    return false;
}

// Loading, opening and mirroring of the hardware GS renderer library.

#include "gs/renderer_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "gs/front_end_registers.h"
#include "kernel/vblank_period.h"
#include "gs/vekgs_entries.h"
#include "platform/env_switch.h"
#include "runtime/guest_memory.h"

// The library's functions as dlsym finds them. decide() insists on open, regs, gif and vsync; the
// others may stay null and are tested before they are called.
struct GSRendererLibrary::Entries {
    VekgsOpen open = nullptr;
    VekgsRegs regs = nullptr;
    VekgsGif gif = nullptr;
    VekgsVsync vsync = nullptr;
    VekgsSnapshot snapshot = nullptr;
    VekgsClose close = nullptr;
    VekgsFramesShown framesShown = nullptr;
    VekgsGrab grab = nullptr;
    VekgsWide wide = nullptr;
};

namespace {

template <typename Function>
Function entry(void* handle, const char* name) {
    // dlsym gives null for a name the library lacks, and the cast keeps it null, so callers can
    // test the pointer.
    return reinterpret_cast<Function>(dlsym(handle, name));
}

// Display defaults for a library that needs a complete video mode.
constexpr uint64_t kSmode1Pal = 0x740836504ull;
constexpr uint64_t kSmode1Ntsc = 0x740834504ull;
constexpr uint64_t kSyncvPal = 0xA9000502101401ull;
constexpr uint64_t kSyncvNtsc = 0xC7800601A01801ull;

// memcpy makes no demand on the alignment of the block, which belongs to the library.
void store64(uint8_t* block, uint32_t offset, uint64_t value) { std::memcpy(block + offset, &value, sizeof(value)); }

}  // namespace

GSRendererLibrary::GSRendererLibrary(std::filesystem::path folder) : folder_(std::move(folder)) {}

// Entries is complete only in this source file, so the delete has to stand here and not in the
// header.
GSRendererLibrary::~GSRendererLibrary() { delete entries_; }

// Decides once and remembers the answer in state_: 0 is undecided, 1 usable, -1 refused. Setting
// -1 before decide() means that its early returns count as refusals without further work; later
// calls then neither search for the library nor print again.
bool GSRendererLibrary::load() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (state_ != 0) return state_ == 1;
    state_ = -1;
    return decide();
}

bool GSRendererLibrary::injectorWanted() const {
    // The variable outranks launcher.ini merely by existing: VEK_RESHADE=0 means no, whatever the
    // file says.
    if (platform::envExists("VEK_RESHADE")) return platform::envStartsWithOne("VEK_RESHADE");
    std::ifstream launcher(folder_ / "launcher.ini");
    return launcher && injectorWantedByLauncher(launcher);
}

// VEK_GRAPHICS is asked first, then the gpu file, then VEK_GPU. The last one carries no settings,
// so choice_ keeps its defaults. state_ becomes 1 only after the library is loaded and its four
// required functions are found.
bool GSRendererLibrary::decide() {
    // The post-processing injector is a Windows library; it is never loaded
    // here. Asked for without the hardware renderer, it is still said so.
    static constexpr const char* kNotAvailable = "[vek] reshade: on in the launcher, but not available on this platform\n";
    // Returns false so that the paths that stay with the processor can report the injector and
    // leave in one statement.
    const auto sayInjectorNotAvailable = [this] {
        if (injectorWanted()) std::fputs(kNotAvailable, stderr);
        return false;
    };
    if (const char* graphics = platform::envValue("VEK_GRAPHICS")) {
        const std::optional<GSRendererChoice> choice = graphicsSwitchChoice();
        if (!choice) {
            std::fprintf(stderr, "[gpu] graphics: the processor (VEK_GRAPHICS=%s)\n", graphics);
            return sayInjectorNotAvailable();
        }
        choice_ = *choice;
    } else {
        std::ifstream file(folder_ / "gpu");
        // Being able to open the file is enough to ask for the renderer; an empty one gives
        // upscale 1, renderer 1 and no picture shown.
        if (file) {
            choice_ = rendererChoiceFromFile(file);
        } else if (!platform::envStartsWithOne("VEK_GPU")) {
            return sayInjectorNotAvailable();
        }
    }

    std::fputs(injectorWanted() ? kNotAvailable : "[vek] reshade: off\n", stderr);

    const std::string path = (folder_ / kFileName).string();
    // RTLD_NOW resolves the library's function symbols here, so an unresolved one makes the load
    // fail at this point and not in the middle of a frame. RTLD_LOCAL keeps its names from serving
    // later loads.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        // dlerror clears the message as it returns it, so it is read once into a variable.
        const char* error = dlerror();
        std::fprintf(stderr, "[gpu] %s not found (%s)\n", kFileName, error != nullptr ? error : "?");
        return false;
    }
    Entries* entries = new Entries;
    entries->open = entry<VekgsOpen>(handle_, "vekgs_open");
    entries->regs = entry<VekgsRegs>(handle_, "vekgs_regs");
    entries->gif = entry<VekgsGif>(handle_, "vekgs_gif");
    entries->vsync = entry<VekgsVsync>(handle_, "vekgs_vsync");
    entries->snapshot = entry<VekgsSnapshot>(handle_, "vekgs_snapshot");
    entries->close = entry<VekgsClose>(handle_, "vekgs_close");
    entries->framesShown = entry<VekgsFramesShown>(handle_, "vekgs_frames_shown");
    entries->grab = entry<VekgsGrab>(handle_, "vekgs_grab");
    entries->wide = entry<VekgsWide>(handle_, "vekgs_wide");
    entries_ = entries;
    // These two are kept as atomics outside Entries because toggleWireframe and pace read them
    // without taking the mutex.
    wireframeEntry_.store(dlsym(handle_, "vekgs_wireframe"));
    paceEntry_.store(dlsym(handle_, "vekgs_pace"));

    const char* missing = entries->open == nullptr    ? "vekgs_open"
                          : entries->regs == nullptr  ? "vekgs_regs"
                          : entries->gif == nullptr   ? "vekgs_gif"
                          : entries->vsync == nullptr ? "vekgs_vsync"
                                                      : nullptr;
    if (missing != nullptr) {
        // The library stays loaded but is never called.
        std::fprintf(stderr, "[gpu] %s has no %s: not used\n", kFileName, missing);
        return false;
    }
    state_ = 1;
    std::fprintf(stderr, "[gpu] %s loaded, upscale %.1f renderer %d\n", kFileName, double(choice_.upscale),
                 choice_.renderer);
    return true;
}

// Called at the head of each mirror with the mutex already held, which is why the mutex is
// recursive. False means the caller drops its data: what is sent before the library opens is not
// queued.
bool GSRendererLibrary::ensureOpen() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!load()) return false;
    if (open_) return true;
    void* parent = nullptr;
    // A shown picture needs the game window as its parent. Until that is attached the call fails
    // but state_ stays 1, so the next call tries again. Without a shown picture the library opens
    // at once with a null parent.
    if (choice_.pictureShown) {
        parent = gameWindow_.load();
        if (parent == nullptr) {
            ++callsBeforeWindow_;
            return false;
        }
    }
    if (entries_->open(parent, choice_.upscale, choice_.renderer) == 0) {
        std::fprintf(stderr, "[gpu] vekgs_open failed, back to the CPU drawing\n");
        // A failed open is final: load() answers false from now on, and the processor goes on
        // drawing.
        state_ = -1;
        return false;
    }
    open_ = true;
    // Processor drawing is given up only after a successful open and only when the library's
    // picture replaces it; VEK_GPU_CPU_DRAW keeps it running even then.
    cpuDrawingOff_.store(choice_.pictureShown && !platform::envExists("VEK_GPU_CPU_DRAW"), std::memory_order_release);
    // Registered after the open succeeded. close() sets state_ to -1, so a closed library is not
    // opened and registered a second time.
    if (closeAtExit_ != nullptr) std::atexit(closeAtExit_);
    std::fprintf(stderr, "[gpu] hardware GS open (%llu packets before the window)\n",
                 (unsigned long long)callsBeforeWindow_);

    if (platform::envStartsWithOne("VEKGS_WIREFRAME")) {
        const auto wireframe = reinterpret_cast<VekgsWireframe>(wireframeEntry_.load());
        // Calling with 0 leaves wireframe off and uses the answer as a probe: 1 means the mode can
        // be had.
        wireframeAvailable_.store(wireframe != nullptr && wireframe(0) == 1);
        std::printf(wireframeAvailable_.load() ? "[vek] wireframe: available (F7)\n"
                                               : "[vek] wireframe: not available (video card with DIRECTX 11 only)\n");
        std::fflush(stdout);
    }
    return true;
}

// --- mirrors -------------------------------------------------------------------

void GSRendererLibrary::appendGifTag(uint32_t nloop, uint32_t flg, uint32_t nreg, uint64_t regs) {
    // Bit 15 is the end-of-packet mark, and the format and register count sit at bits 58 and 60.
    // Example: nloop 4, flg 0 and nreg 1 give 0x1000000000008004.
    packet_.push_back(uint64_t(nloop & 0xFFFF) | 0x8000 | (uint64_t(flg) << 58) | (uint64_t(nreg) << 60));
    packet_.push_back(regs);
}

void GSRendererLibrary::sendBuffer() {
    // The library counts in quadwords, and each is two elements of packet_. The caller must hold
    // the mutex, since packet_ is shared by the mirrors, and must have passed ensureOpen.
    entries_->gif(packet_.data(), uint32_t(packet_.size() / 2));
}

void GSRendererLibrary::sendGifPacket(const uint8_t* bytes, uint32_t size) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (bytes == nullptr || size < 16 || !ensureOpen()) return;
    // The bytes go out where they lie, without passing through packet_. A trailing part of a
    // quadword is dropped: 40 bytes are sent as 2 quadwords.
    entries_->gif(bytes, size >> 4);
}

void GSRendererLibrary::sendRegisterWrite(uint8_t reg, uint64_t value) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!ensureOpen()) return;
    packet_.clear();
    // One PACKED loop with the single descriptor 0xE, which is A+D: the quadword that follows
    // holds the value in its low half and the register number in its high half.
    appendGifTag(1, 0, 1, 0xE);
    packet_.push_back(value);
    packet_.push_back(reg);
    sendBuffer();
}

void GSRendererLibrary::sendImageTransfer(uint64_t bitbltbuf, uint64_t trxpos, uint64_t trxreg, uint64_t trxdir,
                                          const uint8_t* bytes, uint32_t size) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (bytes == nullptr || size == 0 || !ensureOpen()) return;
    packet_.clear();
    appendGifTag(4, 0, 1, 0xE);
    // TRXDIR must come last, because writing it starts the transfer with the three registers
    // before it.
    for (const auto& [value, reg] : {std::pair{bitbltbuf, kGsRegBitbltbuf}, std::pair{trxpos, kGsRegTrxpos},
                                     std::pair{trxreg, kGsRegTrxreg}, std::pair{trxdir, kGsRegTrxdir}}) {
        packet_.push_back(value);
        packet_.push_back(reg);
    }
    // The sum is made in 64 bits so that a size close to the 32-bit limit cannot wrap. Example: 40
    // bytes become 3 quadwords, the last 8 bytes being zero.
    const uint32_t qwords = uint32_t((uint64_t(size) + 15) >> 4);
    appendGifTag(qwords, 2, 0, 0);
    const size_t at = packet_.size();
    packet_.resize(at + size_t(qwords) * 2, 0);  // zero bytes up to a whole quadword
    // The address is taken after the resize, which may have moved the buffer.
    std::memcpy(packet_.data() + at, bytes, size);
    sendBuffer();
}

// --- frame end -------------------------------------------------------------------

void GSRendererLibrary::copyDisplayRegisters(const GsPrivilegedRegisters& privileged, uint8_t* block) {
    const bool pal = vblankPeriodMicros.load() == kVblankPeriodPalMicros;
    // Relies on the indices from PMODE to BGCOLOR following one another in hardware order, since
    // the offset is simply the index times 0x10. CSR and IMR lie outside this run and are stored
    // separately below.
    for (uint32_t index = kGsPmode; index <= kGsBgcolor; ++index) {
        uint64_t value = privileged.load(GsPrivilegedIndex(index));
        // Example: 0x01 becomes 0xFF21, while 0x03, with both circuits on, is passed unchanged.
        // This and the defaults below alter the copy, not the game's registers.
        if (index == kGsPmode && (value & 0x23) == 0x01) value |= 0xFF20;  // circuit 1 alone: MMOD 1, ALP 0xFF
        if (index == kGsSmode1 && value == 0) value = pal ? kSmode1Pal : kSmode1Ntsc;
        if (index == kGsSyncv && value == 0) value = pal ? kSyncvPal : kSyncvNtsc;
        store64(block, index * 0x10, value);
    }
    store64(block, kVekgsCsrOffset, privileged.load(kGsCsr));
    store64(block, kVekgsImrOffset, privileged.load(kGsImr));
}

void GSRendererLibrary::onVsync(const GsPrivilegedRegisters* privileged) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (privileged == nullptr || !ensureOpen()) return;
    // A null block skips just the register copy; the vsync is still sent.
    if (auto* block = static_cast<uint8_t*>(entries_->regs())) {
        if (!displayPrinted_ && privileged->load(kGsPmode) != 0) {
            displayPrinted_ = true;
            std::fprintf(stderr, "[gpu] display: pmode %llx smode2 %llx dispfb1 %llx display1 %llx dispfb2 %llx display2 %llx\n",
                         (unsigned long long)privileged->load(kGsPmode), (unsigned long long)privileged->load(kGsSmode2),
                         (unsigned long long)privileged->load(kGsDispfb1), (unsigned long long)privileged->load(kGsDisplay1),
                         (unsigned long long)privileged->load(kGsDispfb2), (unsigned long long)privileged->load(kGsDisplay2));
        }
        copyDisplayRegisters(*privileged, block);
    }
    // The registers, the field parity and the widescreen decision must be settled before vsync,
    // which ends the frame. frame_ rises afterwards, so decideWidescreen sees the number of the
    // frame now ending and takeSnapshots sees the next one.
    parity_ ^= 1;
    decideWidescreen(frame_);
    entries_->vsync(parity_);
    ++frame_;
    takeSnapshots();
}

void GSRendererLibrary::decideWidescreen(uint64_t frame) {
    static const bool timing = platform::envExists("VEK_TEMPI");
    static const bool autoMode = platform::envStartsWithOne("VEK_WIDE_AUTO");
    const FeatureReader reader = featureReader_.load();
    const GSDisplayFeatures features = reader != nullptr ? reader() : GSDisplayFeatures{};
    // Runs each frame even when widescreen is off or the library has no vekgs_wide, so the
    // decision keeps following the scenes.
    const int decision = widescreen_.onFrameEnd(frame, features.scenes, features.widescreenEnabled, autoMode);
    // The library is told only when the decision differs from the last one sent.
    if (entries_->wide != nullptr && features.widescreenEnabled && decision != lastWideSent_) {
        lastWideSent_ = decision;
        entries_->wide(decision);
        if (timing) {
            std::printf("[wide] frame %llu: %s\n", (unsigned long long)frame, decision != 0 ? "wide" : "4:3");
            std::fflush(stdout);
        }
    }
    // Reports on frames 59, 119 and so on, as seconds 0 and 1. The counts are reset after
    // printing, so each line covers the frames since the one before.
    if (timing && features.widescreenEnabled && frame % 60 == 59) {
        std::printf("[wide] second %llu: game %u, other %u, 4:3 %u, %s\n", (unsigned long long)(frame / 60),
                    widescreen_.gameCount(), widescreen_.otherCount(), widescreen_.fourThreeCount(),
                    decision != 0 ? "wide" : "4:3");
        widescreen_.resetCounts();
    }
}

std::optional<GSRendererChoice> graphicsSwitchChoice() {
    const char* graphics = platform::envValue("VEK_GRAPHICS");
    if (graphics == nullptr) return std::nullopt;
    const char* refusal = nullptr;
    const std::optional<GSRendererChoice> choice = rendererChoiceFromSwitch(graphics, &refusal);
    // A reason may come together with a usable choice, when just the renderer number was out of
    // range; the report then names renderer 1 as what is used.
    if (refusal != nullptr) {
        platform::reportSwitchValue("VEK_GRAPHICS", graphics, refusal, choice ? "renderer 1" : "the processor draws");
    }
    return choice;
}

uint64_t snapshotPeriodFromSwitch() {
    // Read once and kept; 0 means no periodic snapshots.
    static const uint64_t every = uint64_t(platform::envCount("VEK_GPU_SNAP_EVERY", 0, "no periodic snapshots"));
    return every;
}

void GSRendererLibrary::takeSnapshots() {
    const uint64_t every = snapshotPeriodFromSwitch();
    int32_t pending = pendingSnapshots_.load();
    bool wanted = false;
    // Takes one request off the counter without losing any that another thread adds meanwhile: a
    // failed exchange reloads pending and tries again. On success pending keeps the value before
    // the subtraction, so 2 stores 1 and still reads as wanted below.
    while (pending > 0 && !pendingSnapshots_.compare_exchange_weak(pending, pending - 1)) {
    }
    wanted = pending > 0;
    // Tested after the counter was lowered, so requests do not pile up when the library cannot
    // take snapshots.
    if (entries_->snapshot == nullptr) return;
    // A request and a due period on the same frame give one file. With a period of 300, the names
    // run gpu-300.png, gpu-600.png.
    if (wanted || (every != 0 && frame_ % every == 0)) {
        const std::string path = (folder_ / ("gpu-" + std::to_string(frame_) + ".png")).string();
        entries_->snapshot(path.c_str());
    }
}

// --- unlocked calls of the main thread and the scheduler --------------------------

bool GSRendererLibrary::framesShown(uint64_t& count) {
    // Runs without the mutex, so usesGpuPicture has to be asked before entries_ is touched.
    if (!usesGpuPicture() || entries_->framesShown == nullptr) return false;
    count = entries_->framesShown();
    return true;
}

bool GSRendererLibrary::grabFrame(std::vector<uint8_t>& out, int32_t& width, int32_t& height) {
    if (!usesGpuPicture() || entries_->grab == nullptr) return false;
    // The buffer is sized and zeroed on each attempt, so out has lost its old content even when
    // false is returned; width and height change only on success.
    out.assign(kGrabBytes, 0);
    int32_t w = 0;
    int32_t h = 0;
    const uint64_t id = entries_->grab(lastGrabId_, out.data(), kGrabBytes, &w, &h);
    // The same id as last time means no new frame since the previous grab, which counts as a
    // failure just like an empty picture.
    if (id == 0 || w == 0 || h == 0 || id == lastGrabId_) return false;
    lastGrabId_ = id;
    width = w;
    height = h;
    return true;
}

void GSRendererLibrary::toggleWireframe() {
    static const bool asked = platform::envStartsWithOne("VEKGS_WIREFRAME");
    if (!asked) return;
    const auto wireframe = reinterpret_cast<VekgsWireframe>(wireframeEntry_.load());
    // Availability is settled in ensureOpen, so until the library is open this takes the other
    // branch, which prints its message once.
    if (wireframe != nullptr && wireframeAvailable_.load()) {
        wireframeOn_ = !wireframeOn_;
        wireframe(wireframeOn_ ? 1 : 0);
        std::printf("[vek] wireframe %s\n", wireframeOn_ ? "on" : "off");
        std::fflush(stdout);
    } else if (!wireframeUnavailablePrinted_) {
        wireframeUnavailablePrinted_ = true;
        std::printf("[vek] wireframe: not available (video card with DIRECTX 11 only)\n");
        std::fflush(stdout);
    }
}

int64_t GSRendererLibrary::pace(uint32_t vblankPeriodMicros) {
    const auto paceEntry = reinterpret_cast<VekgsPace>(paceEntry_.load());
    // 0 also stands for a library that is not loaded or has no vekgs_pace.
    return paceEntry != nullptr ? paceEntry(vblankPeriodMicros) : 0;
}

// Does nothing unless the library is open and offers vekgs_close, so a second call is harmless.
// The flags change before the library is called: processor drawing is allowed again, and state_ -1
// makes later mirrors stop in load() and not reopen it.
void GSRendererLibrary::close() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!open_ || entries_ == nullptr || entries_->close == nullptr) return;
    open_ = false;
    cpuDrawingOff_.store(false, std::memory_order_release);
    state_ = -1;
    entries_->close(1);
}

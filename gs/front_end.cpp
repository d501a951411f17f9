// GSFrontEnd construction, binding, register reset, the locked operations of
// the graphics library stubs and the frame end.

#include "gs/front_end.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "renderer/bande.h"
#include "renderer/cpu_backend.h"
#include "gs/dll_bridge.h"
#include "platform/env_switch.h"
#include "platform/named_output.h"
#include "runtime/guest_memory.h"

std::atomic<bool> gsVramDumpRequested{false};

GSFrontEnd::GSFrontEnd() : GSFrontEnd(createBackend()) {}

// The reset runs before any attach, so a renderer must accept flushDrawing, syncPoint and reset
// while it has no VRAM yet.
GSFrontEnd::GSFrontEnd(std::unique_ptr<GSRasterBackend> backend) : backend_(std::move(backend)) {
    resetRegisters();
}

GSFrontEnd::~GSFrontEnd() = default;

// Only the presence of a variable counts: set to "0" or to nothing, it still selects the
// synchronous renderer.
std::unique_ptr<GSRasterBackend> GSFrontEnd::createBackend() {
    // VEK_GSSINCRONO and VEK_GSCONFRONTO ask for the synchronous renderer;
    // the banded one is the default.
    if (std::getenv("VEK_GSSINCRONO") != nullptr || std::getenv("VEK_GSCONFRONTO") != nullptr)
        return std::make_unique<GSCpuBackend>();
    return std::make_unique<GSBande>();
}

// Keeps the pointers without copying what they point to, so the blocks must stay alive until the
// next attach. A front end built with a null renderer gets a default one here.
void GSFrontEnd::attach(uint8_t* vram, uint32_t length, GsPrivilegedRegisters* privileged,
                        const std::atomic<uint64_t>* vsyncCount) {
    {
        std::lock_guard<std::recursive_mutex> lock(mainLock_);
        vram_ = vram;
        vramLength_ = length;
        privileged_ = privileged;
        vsyncCount_ = vsyncCount;
        if (!backend_) backend_ = createBackend();
        if (backend_) backend_->attachVram(vram, length);
    }
    resetRegisters();
}

void GSFrontEnd::resetRegisters() {
    std::lock_guard<std::recursive_mutex> lock(mainLock_);
    contexts_ = {};
    shared_ = GSSharedRegisters{};  // RGBA 0x80, Q 1.0, PRMODECONT 1, XDIR 3, the rest 0
    vertexCount_ = 0;               // the queued vertices are kept
    preferredSource_ = GSDisplaySource{};
    // Queued drawing is flushed and waited for before the renderer's own state is reset.
    if (backend_) {
        backend_->flushDrawing();
        backend_->syncPoint(4);
        backend_->reset();
    }
    clearPicture();
    clearHistoryLocked();
    // Must follow the clearing of contexts_ above, which would wipe these defaults. They describe
    // a 640 x 448 buffer: FBW counts units of 64 pixels (10 x 64 = 640), and the scissor limits
    // are inclusive, hence 639 and 447.
    for (GSContextRegisters& context : contexts_) {
        context.fbw = 10;
        context.scax0 = 0;
        context.scax1 = 639;
        context.scay0 = 0;
        context.scay1 = 447;
        context.ofx = 0;
        context.ofy = 0;
    }
}

// Called by resetRegisters inside the main lock, which is the permitted lock order.
void GSFrontEnd::clearPicture() {
    std::lock_guard<std::mutex> lock(pictureLock_);
    picture_ = GSPresentedPicture{};
}

// --- locked operations ---------------------------------------------------------

void GSFrontEnd::writeRegisterLocked(uint8_t reg, uint64_t value) {
    GSDllBridge::sendRegisterWrite(reg, value);
    std::lock_guard<std::recursive_mutex> lock(mainLock_);
    writeRegister(reg, value);
}

uint32_t GSFrontEnd::fillRect(uint32_t secondContext, uint32_t colour) {
    std::lock_guard<std::recursive_mutex> lock(mainLock_);
    if (!backend_) return 0;
    return backend_->fillRect(contexts_[secondContext != 0 ? 1 : 0], colour);
}

uint32_t GSFrontEnd::readTransferData(uint8_t* destination, uint32_t capacity) {
    std::lock_guard<std::recursive_mutex> lock(mainLock_);
    if (!backend_) return 0;
    return backend_->readTransferData(destination, capacity);
}

// --- frame end -------------------------------------------------------------------

void GSFrontEnd::onFrameEnd() {
    // The library hears of the frame end even when there is no software renderer. In that case a
    // pending dump request also stays set, since the return comes before the exchange.
    std::lock_guard<std::recursive_mutex> lock(mainLock_);
    GSDllBridge::onVsync(privileged_);
    if (!backend_) return;
    // The exchange reads and clears in one step, so a request made during the dump is kept for the
    // next frame end. The dump comes before endFrame.
    if (gsVramDumpRequested.exchange(false)) writeVramDump();
    backend_->endFrame();
}

// Needs the main lock and a non-null renderer, both ensured by onFrameEnd. The number also rises
// when writing fails, so file numbers may have gaps. Without VEK_FOTO the first name is
// gs_vram1.bin.
void GSFrontEnd::writeVramDump() {
    static uint32_t dumpNumber = 0;
    std::vector<uint8_t> bytes;
    backend_->copyVram(bytes);
    const char* prefix = platform::envValue("VEK_FOTO");
    const std::string name = std::string(prefix != nullptr ? prefix : "gs") + "_vram" + std::to_string(++dumpNumber) + ".bin";
    std::string error;
    const bool written = platform::writeNamedOutput(nullptr, name, {{bytes.data(), bytes.size()}}, &error);
    if (written) {
        std::printf("[vek] vram: %zu bytes in %s\n", bytes.size(), name.c_str());
    } else {
        std::printf("[vek] vram: %zu bytes in %s (NOT written: %s)\n", bytes.size(), name.c_str(), error.c_str());
    }
    // Shows the line at once even when standard output is a pipe or a file, which would otherwise
    // be buffered.
    std::fflush(stdout);
}

// --- read access -------------------------------------------------------------------

GSContextRegisters GSFrontEnd::contextRegisters(uint32_t index) const {
    std::lock_guard<std::recursive_mutex> lock(mainLock_);
    // The mask keeps every index in range: 2 reads context 0 and 3 reads context 1.
    return contexts_[index & 1];
}

GSSharedRegisters GSFrontEnd::sharedRegisters() const {
    std::lock_guard<std::recursive_mutex> lock(mainLock_);
    return shared_;
}

GSDisplaySource GSFrontEnd::preferredSource() const {
    std::lock_guard<std::recursive_mutex> lock(mainLock_);
    return preferredSource_;
}

int32_t GSFrontEnd::vertexCount() const {
    std::lock_guard<std::recursive_mutex> lock(mainLock_);
    return int32_t(vertexCount_);
}

// Returns all six slots, including stale ones beyond vertexCount. The two getters lock separately,
// so their results may belong to different moments.
std::array<GSVertex, GSFrontEnd::kVertexSlots> GSFrontEnd::vertexQueue() const {
    std::lock_guard<std::recursive_mutex> lock(mainLock_);
    return vertices_;
}

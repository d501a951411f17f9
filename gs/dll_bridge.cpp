// The process's one hardware renderer library, looked for in the program's
// folder, behind the free functions of GSDllBridge.

#include "gs/dll_bridge.h"

#include "gs/renderer_library.h"
#include "platform/program_folder.h"

namespace GSDllBridge {
namespace {

// Declared ahead because library() hands this function over while its body calls library() in
// turn.
void closeAtExit();

// The first call from any thread builds the instance; C++ makes other threads wait for that
// initialiser. closeAtExit enters library() again, so it must not run before the initialiser has
// returned.
GSRendererLibrary& library() {
    static GSRendererLibrary* instance = [] {
        auto* made = new GSRendererLibrary(platform::programFolder());
        made->setCloseAtExit(closeAtExit);
        return made;
    }();  // never destroyed: exit handlers and late threads may still call it
    return *instance;
}

void closeAtExit() { library().close(); }

}  // namespace

bool load() { return library().load(); }

bool ensureOpen() { return library().ensureOpen(); }

void setGameWindow(void* window) { library().setGameWindow(window); }

// A plain function pointer, so the reader cannot carry captured state.
void setDisplayFeatureReader(GSDisplayFeatures (*reader)()) { library().setFeatureReader(reader); }

void requestSnapshots(int32_t frames) { library().requestSnapshots(frames); }

void close() { library().close(); }

bool usesGpuPicture() { return library().usesGpuPicture(); }

bool framesShown(uint64_t& count) { return library().framesShown(count); }

bool grabFrame(std::vector<uint8_t>& out, int32_t& width, int32_t& height) {
    return library().grabFrame(out, width, height);
}

void toggleWireframe() { library().toggleWireframe(); }

// Takes microseconds but answers in nanoseconds: a period of 16,683 compares with 16,683,000 in
// the result.
int64_t pace(uint32_t vblankPeriodMicros) { return library().pace(vblankPeriodMicros); }

void sendGifPacket(const uint8_t* bytes, uint32_t size) { library().sendGifPacket(bytes, size); }

void sendRegisterWrite(uint8_t reg, uint64_t value) { library().sendRegisterWrite(reg, value); }

// The four register values share one type, so a swapped pair still compiles; keep the order
// BITBLTBUF, TRXPOS, TRXREG, TRXDIR.
void sendImageTransfer(uint64_t bitbltbuf, uint64_t trxpos, uint64_t trxreg, uint64_t trxdir, const uint8_t* bytes,
                       uint32_t size) {
    library().sendImageTransfer(bitbltbuf, trxpos, trxreg, trxdir, bytes, size);
}

void onVsync(GsPrivilegedRegisters* privileged) { library().onVsync(privileged); }

}  // namespace GSDllBridge

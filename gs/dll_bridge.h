#pragma once
// GSDllBridge: the loader and call gate of the hardware GS renderer library
// (libvek-gs.so in the program's folder). Process-wide state behind free
// functions; GSRendererLibrary does the work.

#include <cstdint>
#include <vector>

struct GsPrivilegedRegisters;
struct GSDisplayFeatures;

namespace GSDllBridge {

// Decides once whether the library is used and loads it; true only when loaded.
bool load();
// load, then opens the library once; false while it needs a game window
// that does not exist yet.
bool ensureOpen();
// Installed at start-up: the game window's native handle, and the reader of
// the game's widescreen switch and scene counters.
void setGameWindow(void* window);
void setDisplayFeatureReader(GSDisplayFeatures (*reader)());
// Snapshots of the library's picture at the next frames (remote "gpufoto").
void requestSnapshots(int32_t frames);

// Calls vekgs_close once when the library is loaded; later calls do nothing.
// Called at every end of the process.
void close();
// Whether the library's picture is the one shown.
bool usesGpuPicture();
// The library's count of shown frames; false when it does not provide one.
bool framesShown(uint64_t& count);
// Copies the library's newest picture (at most 409,600 bytes); false when
// its picture is not shown or nothing new was grabbed.
bool grabFrame(std::vector<uint8_t>& out, int32_t& width, int32_t& height);
// The F7 action.
void toggleWireframe();
// The host vblank period in nanoseconds that the library's vekgs_pace asks
// for the given period; 0 when the library or the entry is absent.
int64_t pace(uint32_t vblankPeriodMicros);

// Mirrors of what the GS front end receives; harmless when the library is
// not loaded.
void sendGifPacket(const uint8_t* bytes, uint32_t size);
void sendRegisterWrite(uint8_t reg, uint64_t value);
void sendImageTransfer(uint64_t bitbltbuf, uint64_t trxpos, uint64_t trxreg, uint64_t trxdir, const uint8_t* bytes,
                       uint32_t size);
// The library's frame end, given the GS privileged registers (may be null).
void onVsync(GsPrivilegedRegisters* privileged);

}  // namespace GSDllBridge

#pragma once
// GSDllBridge: the loader and call gate of the hardware GS renderer library
// vek-gs.dll. Process-wide state behind free functions.

#include <cstdint>
#include <vector>

struct GsPrivilegedRegisters;

namespace GSDllBridge {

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

#pragma once
// The MPEG film state on the EE side: the open MPEG handles, the CD stream
// that feeds them and the film's pacing of the vblank.

#include <cstdint>

class PS2Runtime;

namespace ps2_stubs {

// Under the MPEG state lock, resets the MPEG state; called at the start of a run.
void resetMpegState();
// Host vblank period, in nanoseconds, that the playing film asks for the
// given nominal period; 0 while no film plays or its pace is not usable.
int64_t filmPacedVblankPeriod(uint32_t vblankPeriodMicros);
// A new CD stream generation: delivered bytes and end mark cleared, stream
// position of every open MPEG handle reset, and the timed film ended.
void onCdStreamStart(PS2Runtime* runtime);
// Adds a chunk of delivered stream bytes; a true flag marks the stream ended.
void onCdStreamRead(uint32_t bytes, bool atEnd);
// Ends every MPEG handle fed by the stream and wakes the guest threads
// waiting on open handles.
void onCdStreamData(PS2Runtime* runtime);

// How the film state wakes the guest threads waiting for a handle's pictures
// (the kernel installs it with the scheduler; without it nothing is woken).
using MpegWaiterWake = void (*)(PS2Runtime& runtime, uint32_t handle, int32_t result);
void installMpegWaiterWake(MpegWaiterWake wake);
void wakeMpegWaiters(PS2Runtime* runtime, uint32_t handle, int32_t result);

}  // namespace ps2_stubs

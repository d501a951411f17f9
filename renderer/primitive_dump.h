#pragma once
// The F3 primitive dump: every primitive of four frames, one line each, in
// "<VEK_FOTO or gstutti>_gs<n>.txt", each frame ended by a "V" line. F3 only
// asks for it; the banded renderer's frame end opens and closes the file, so
// with the synchronous renderer no file is ever opened. The GS front end
// writes the lines of primitives that the software renderer does not draw
// while the dump is on.

#include <cstdio>
#include <string>

struct GSPrimitive;

namespace GSPrimitiveDump {

inline constexpr int kFrames = 4;

// The F3 action: asks for a dump and prints that it was asked for.
void request();
// Whether a dump file is being written.
bool isOn();
// The renderer's frame end: ends the current frame of an open dump (closing
// the file after the fourth), then opens the file of a pending request.
void onFrameEnd();
// One primitive's line; with kick, marked 'A' (completed by a kick that does
// not draw). Nothing while no dump file is open.
void writeLinePlain(const GSPrimitive& primitive);
void writeLineKick(const GSPrimitive& primitive);

// The line itself, without the 'A' mark, newline included.
std::string formatLine(const GSPrimitive& primitive);

}  // namespace GSPrimitiveDump

#pragma once
// The graphics layer's share of building a runtime: guest memory's
// graphics path entries and the renderer's vblank pacing; and, for PS2Runtime::syncCoreSubsystems, the binding of the GS
// front end and the GIF packet queue to new memory blocks.

#include "runtime/ps2_runtime.h"

void installGraphics(PS2Runtime& runtime);
// The front end on GS memory, the GIF packet queue as guest memory's
// consumer and the frame-end hook.
void bindGraphics(PS2Runtime& runtime);

#pragma once
// GSBande: the banded software GS renderer. Until the renderer lands it
// offers only the frame-dump request of the window loop and the reading of
// its debug switches.

class GSBande {
public:
    // The F3 action: the drawing of the next 4 frames is dumped.
    static void requestFrameDump();
    // At program start: VEK_GSCLASSI and VEK_GSSENZADISEGNO.
    static void readDebugSwitches();
};

#pragma once
// GSBande: the banded software GS renderer. Until the renderer lands it
// offers only the frame-dump request of the window loop.

class GSBande {
public:
    // The F3 action: the drawing of the next 4 frames is dumped.
    static void requestFrameDump();
};

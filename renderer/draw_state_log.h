#pragma once
// The one-frame draw-state log of VEK_GSDUMP: the frame after the N-th vsync
// at which the banded renderer's workers run is logged as "[gsd]" runs, one
// line for each run of primitives with the same drawing state and path
// letter, with the bounds of their positions and texel coordinates. CLUT
// loads, transfer set-ups and TEXFLUSH between primitives are logged too.

#include <cstdint>
#include <cstdio>
#include <string>

struct GSPrimitive;

class GSDrawStateLog {
public:
    // target: the vsync whose frame is logged (VEK_GSDUMP); -1 parses the
    // switch at the first vsync.
    GSDrawStateLog(int32_t target, std::FILE* out);

    // The process-wide log; on only while VEK_GSDUMP is set.
    static GSDrawStateLog& instance();
    static bool wanted();

    bool isOn() const { return on_; }
    // The renderer's frame end while its workers run.
    void onVsync();
    // A queued primitive: 'B' normal path, 'S' texture from the snapshot,
    // 'F' also queued a snapshot copy.
    void logDrawState(const GSPrimitive& primitive, char letter);
    // Events between primitives.
    void logClut(uint32_t cbp, uint32_t cld);
    void logTransfer(uint32_t dbp, uint32_t dpsm, uint32_t rrw, uint32_t rrh);
    void logTextureFlush();

    // The state text of a primitive.
    static std::string stateText(const GSPrimitive& primitive);

private:
    void printRun();
    void event(const char* name, uint32_t a, uint32_t b);

    int32_t target_;
    std::FILE* const out_;
    bool on_ = false;
    bool finished_ = false;
    int32_t vsyncs_ = 0;
    std::string text_;
    char letter_ = 0;
    uint64_t count_ = 0;
    double xMin_ = 1e9, yMin_ = 1e9, xMax_ = -1e9, yMax_ = -1e9;
    double uMin_ = 1e9, vMin_ = 1e9, uMax_ = -1e9, vMax_ = -1e9;
};

/*
 * Logs the drawing state of one chosen frame as text. onVsync drives it: it counts vsyncs,
 * switches the log on when the count reaches the target, and switches it off for good at the next
 * one. In between, logDrawState turns each primitive into a state text and adds it to the open run
 * while text and letter stay the same. printRun writes a run only once something ends it: a
 * changed state, an event or the end of the frame.
 */
#include "renderer/draw_state_log.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "renderer/types.h"
#include "platform/env_switch.h"

namespace {

constexpr size_t kStateTextMax = 400;
// Inverted bounds, so the first min and max against them both take the vertex's own value,
// provided it lies within 1e9 of zero.
constexpr double kEmptyMin = 1e9;
constexpr double kEmptyMax = -1e9;

// The vsync of VEK_GSDUMP: a whole number of 0 or more (0 logs nothing);
// any other value is named once, and no frame is logged.
int32_t targetFromSwitch() {
    const char* text = platform::envValue("VEK_GSDUMP");
    // 0 never matches, because vsyncs_ is already 1 at the first comparison.
    if (text == nullptr) return 0;
    const std::optional<int64_t> vsync = platform::parseWholeInteger(text);
    if (vsync && *vsync >= 0 && *vsync <= INT32_MAX) return int32_t(*vsync);
    platform::reportSwitchValue("VEK_GSDUMP", text, "not a whole number of vsyncs of 0 or more",
                                "no frame's drawing state is logged");
    return 0;
}

}  // namespace

GSDrawStateLog::GSDrawStateLog(int32_t target, std::FILE* out) : target_(target), out_(out) {}

bool GSDrawStateLog::wanted() {
    // The environment is looked up at the first call only; a later change goes unseen.
    static const bool set = platform::envExists("VEK_GSDUMP");
    return set;
}

GSDrawStateLog& GSDrawStateLog::instance() {
    static GSDrawStateLog log(-1, stdout);
    return log;
}

void GSDrawStateLog::onVsync() {
    ++vsyncs_;
    // The parsed target is never negative, so the switch is read, and a refused value reported,
    // only once.
    if (target_ < 0) target_ = targetFromSwitch();
    if (on_) {
        // Nothing else would write the last open run. With target 5 the log opens at the fifth
        // call and closes here at the sixth.
        printRun();
        std::fprintf(out_, "[gsd] FINE\n");
        on_ = false;
        finished_ = true;
    } else if (!finished_ && vsyncs_ == target_) {
        on_ = true;
        std::fprintf(out_, "[gsd] INIZIO vb=%d\n", target_);
    }
}

std::string GSDrawStateLog::stateText(const GSPrimitive& p) {
    const GSContextRegisters& c = p.context;
    const GSTex0Fields& t = c.tex0;
    const bool textured = p.prim.tme != 0;
    char buffer[kStateTextMax + 1];
    // This text is also the key that splits runs. Texture address, format, size and CLUT fields
    // print as 0 without texturing, so leftover values there do not start a new run.
    std::snprintf(buffer, sizeof(buffer),
                  "t%d fbp=%x fbw=%u fpsm=%x msk=%x zbp=%x zm=%d test=%llx tme=%d tbp=%x tbw=%u tpsm=%x %dx%d cbp=%x "
                  "cpsm=%x csa=%u tcc=%u tfx=%u abe=%d a=%llx clamp=%llx lin=%d fst=%d sc=%d,%d-%d,%d fba=%llx",
                  int(p.prim.type), c.fbp, c.fbw, unsigned(c.framePsm), c.fbmsk, c.zbp, int(c.zmsk),
                  (unsigned long long)c.test, int(p.prim.tme), textured ? t.tbp0 : 0u, textured ? unsigned(t.tbw) : 0u,
                  textured ? unsigned(t.psm) : 0u, textured ? int(p.textureWidth) : 0, textured ? int(p.textureHeight) : 0,
                  textured ? t.cbp : 0u, textured ? unsigned(t.cpsm) : 0u, textured ? unsigned(t.csa) : 0u,
                  unsigned(t.tcc), unsigned(t.tfx), int(p.prim.abe), (unsigned long long)c.alpha,
                  (unsigned long long)c.clamp, int(p.linearFilter), int(p.prim.fst), int(c.scax0), int(c.scay0),
                  int(c.scax1), int(c.scay1), (unsigned long long)c.fba);
    return buffer;
}

void GSDrawStateLog::printRun() {
    // Skips the flush when nothing is pending, as before the first primitive. The count is not
    // cleared here; callers that go on logging do that.
    if (count_ == 0) return;
    std::fprintf(out_, "[gsd] %s n=%llu via=%c xy=%.0f,%.0f-%.0f,%.0f uv=%.1f,%.1f-%.1f,%.1f\n", text_.c_str(),
                 (unsigned long long)count_, letter_, xMin_, yMin_, xMax_, yMax_, uMin_, vMin_, uMax_, vMax_);
}

void GSDrawStateLog::logDrawState(const GSPrimitive& p, char letter) {
    if (!on_) return;
    std::string text = stateText(p);
    if (text != text_ || letter != letter_) {
        // The old run must go out before its text and letter are overwritten.
        printRun();
        text_ = std::move(text);
        letter_ = letter;
        count_ = 0;
        xMin_ = yMin_ = uMin_ = vMin_ = kEmptyMin;
        xMax_ = yMax_ = uMax_ = vMax_ = kEmptyMax;
    }
    const uint32_t vertices = p.prim.type == 0 ? 1 : p.prim.type == 6 ? 2 : 3;
    for (uint32_t i = 0; i < vertices; ++i) {
        const GSVertex& v = p.vertices[i];
        xMin_ = std::min(xMin_, double(v.x));
        xMax_ = std::max(xMax_, double(v.x));
        yMin_ = std::min(yMin_, double(v.y));
        yMax_ = std::max(yMax_, double(v.y));
        double u = 0.0;
        double t = 0.0;
        // Fixed-point texel coordinates carry four fraction bits: 24 gives 1.5.
        if (p.prim.fst != 0) {
            u = double(v.u) / 16.0;
            t = double(v.v) / 16.0;
        } else if (std::fabs(double(v.q)) > 1e-8) {
            // s / q is a fraction of the texture: 0.5 at width 256 gives 128. With q near zero the
            // division is skipped and 0,0 enters the bounds.
            u = double(v.s) / double(v.q) * p.textureWidth;
            t = double(v.t) / double(v.q) * p.textureHeight;
        }
        uMin_ = std::min(uMin_, u);
        uMax_ = std::max(uMax_, u);
        vMin_ = std::min(vMin_, t);
        vMax_ = std::max(vMax_, t);
    }
    ++count_;
}

void GSDrawStateLog::event(const char* name, uint32_t a, uint32_t b) {
    if (!on_) return;
    // Flushing first keeps the event line after the primitives that preceded it; the zeroed count
    // stops that run from being printed twice.
    printRun();
    count_ = 0;
    std::fprintf(out_, "[gsd] -- %s %x %x\n", name, a, b);
}

void GSDrawStateLog::logClut(uint32_t cbp, uint32_t cld) { event("clut", cbp, cld); }

void GSDrawStateLog::logTransfer(uint32_t dbp, uint32_t dpsm, uint32_t rrw, uint32_t rrh) {
    // Packs three values into one hexadecimal word, with rrh below 4096 to stay clear of rrw:
    // format 13, 640 x 448 prints as 132801c0.
    event("trasferimento", dbp, (dpsm << 24) | (rrw * 4096) | rrh);
}

void GSDrawStateLog::logTextureFlush() { event("texflush", 0, 0); }

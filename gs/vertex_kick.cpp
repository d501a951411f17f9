// The vertex queue: a ring of six slots that XYZ writes fill, the kick rules
// of each primitive type (strips and fans keep their shared vertices), the
// GSPrimitive handed to the renderer, and the learning of the texture that a
// full-screen copy reads.

#include <algorithm>
#include <cmath>

#include "gs/dll_bridge.h"
#include "gs/front_end.h"
#include "renderer/primitive_dump.h"
#include "platform/env_switch.h"

namespace {

enum GSPrimType : uint8_t {
    kPoint = 0,
    kLine = 1,
    kLineStrip = 2,
    kTriangle = 3,
    kTriangleStrip = 4,
    kTriangleFan = 5,
    kSprite = 6,
    kReserved = 7,
};

// Vertices that one primitive of each type needs (type 7 never draws).
constexpr uint32_t kVerticesNeeded[8] = {1, 2, 2, 3, 3, 3, 2, 0};

// Type 7 lets the count grow while its vertices wrap around the ring; it is
// kept below this multiple of the ring size so that it never overflows.
constexpr uint32_t kCountWrap = GSFrontEnd::kVertexSlots * (1u << 28);

bool drawStatisticsOn() {
    static const bool on = platform::envExists("VEK_GSDISEGNI");
    return on;
}

// The pixel position of a vertex after XYOFFSET.
int32_t pixelX(const GSVertex& vertex, const GSContextRegisters& context) {
    // Both fractions are dropped before the subtraction, ofx having four fraction bits: x 1793.25
    // with ofx 28680 (1792.5) gives 1793 - 1792 = 1, where subtracting first would give 0.
    return int32_t(std::trunc(vertex.x)) - int32_t(context.ofx >> 4);
}

int32_t pixelY(const GSVertex& vertex, const GSContextRegisters& context) {
    return int32_t(std::trunc(vertex.y)) - int32_t(context.ofy >> 4);
}

}  // namespace

// Fills the slot at the current count, taking colour, texture coordinates and q from shared_ as
// they stand now, so later register writes do not reach queued vertices. The count stays put:
// without a kickVertex the next vertex lands in the same slot.
void GSFrontEnd::storeVertex(float x, float y, double z, uint8_t fog) {
    GSVertex& vertex = vertices_[vertexCount_ % kVertexSlots];
    vertex.x = x;
    vertex.y = y;
    vertex.z = z;
    vertex.r = shared_.r;
    vertex.g = shared_.g;
    vertex.b = shared_.b;
    vertex.a = shared_.a;
    vertex.q = shared_.q;
    vertex.s = shared_.s;
    vertex.t = shared_.t;
    vertex.u = shared_.u;
    vertex.v = shared_.v;
    vertex.fog = fog;
}

// Counts the vertex just stored and, once the type has enough, hands on the primitive and keeps
// just the vertices that the next one shares. With drawing false nothing is drawn or learned, but
// the queue moves on in the same way, so a strip keeps its shape.
void GSFrontEnd::kickVertex(bool drawing) {
    ++vertexCount_;
    const uint8_t type = shared_.inForce.type;
    if (type == kReserved) {
        // At 6 * 2^28 the count drops to 6; both are multiples of 6, so the next vertex still goes
        // to slot 0.
        if (vertexCount_ >= kCountWrap) vertexCount_ -= kCountWrap - kVertexSlots;
        return;
    }
    const uint32_t needed = kVerticesNeeded[type];
    if (vertexCount_ < needed) return;

    if (drawing && backend_) {
        const bool statistics = drawStatisticsOn();
        const bool libraryDraws = GSDllBridge::usesGpuPicture();
        if (!libraryDraws || statistics) {
            GSPrimitive primitive;
            buildPrimitive(primitive, needed);
            if (statistics) countDraw(primitive);
            updatePreferredSource(primitive.context, primitive.prim, primitive.vertices, needed);
            if (!libraryDraws) {
                backend_->drawPrimitive(primitive);
            } else if (GSPrimitiveDump::isOn()) {
                GSPrimitiveDump::writeLinePlain(primitive);
            }
        } else {
            // The copy's texture must be learned even when the library draws; reading the queue
            // and registers directly spares building a primitive for each kick.
            updatePreferredSource(contexts_[shared_.inForce.ctxt], shared_.inForce, vertices_.data(), needed);
            if (GSPrimitiveDump::isOn()) {  // the hardware renderer draws it: only its dump line is written
                GSPrimitive primitive;
                buildPrimitive(primitive, needed);
                GSPrimitiveDump::writeLinePlain(primitive);
            }
        }
        recordDraw(needed);
    } else if (!drawing && GSPrimitiveDump::isOn()) {
        GSPrimitive primitive;
        buildPrimitive(primitive, needed);
        GSPrimitiveDump::writeLineKick(primitive);
    }

    switch (type) {
    case kTriangleFan:  // slot 0, the fan's centre, stays
        vertices_[1] = vertices_[2];
        vertexCount_ = 2;
        break;
    case kTriangleStrip:
        // Vertices A, B, C, D draw ABC and BCD. Slot 0 is filled first; the other way round both
        // slots would hold the newest vertex.
        vertices_[0] = vertices_[1];
        vertices_[1] = vertices_[2];
        vertexCount_ = 2;
        break;
    case kLineStrip:
        vertices_[0] = vertices_[1];
        vertexCount_ = 1;
        break;
    default: vertexCount_ = 0; break;
    }
}

void GSFrontEnd::buildPrimitive(GSPrimitive& primitive, uint32_t count) const {
    count = std::min<uint32_t>(count, 3);
    for (uint32_t i = 0; i < count; ++i) primitive.vertices[i] = vertices_[i];
    primitive.vertexCount = uint8_t(count);
    const GSPrimAttributes& prim = shared_.inForce;
    primitive.context = contexts_[prim.ctxt & 1];
    primitive.prim = prim;
    primitive.texa = shared_.texa;
    primitive.texclut = shared_.texclut;
    primitive.pabe = shared_.pabe;
    primitive.scanmsk = shared_.scanmsk;
    primitive.dimx = shared_.dimx;
    primitive.dthe = shared_.dthe;
    primitive.colclamp = shared_.colclamp;
    primitive.fogR = shared_.fcr;
    primitive.fogG = shared_.fcg;
    primitive.fogB = shared_.fcb;
    const GSTex0Fields& tex0 = primitive.context.tex0;
    // Sizes are powers of two held at 1024: tw 8 gives 256, tw 12 gives 1024.
    primitive.textureWidth = uint16_t(1u << std::min<uint32_t>(tex0.tw, 10));
    primitive.textureHeight = uint16_t(1u << std::min<uint32_t>(tex0.th, 10));
    const uint64_t tex1 = primitive.context.tex1;
    const uint32_t mmin = uint32_t((tex1 >> 6) & 7);
    // One flag serves both magnifying and minifying: TEX1 bit 5 sets it, as does a minify mode of
    // 1 or of 4 and up. A tex1 of 0x40 has mode 1 and is linear; 0x80 has mode 2 and is not.
    primitive.linearFilter = uint8_t(((tex1 >> 5) & 1) != 0 || mmin == 1 || (mmin & 4) != 0);
}

void GSFrontEnd::updatePreferredSource(const GSContextRegisters& context, const GSPrimAttributes& prim,
                                       const GSVertex* vertices, uint32_t count) {
    // Comes before the tests below because a draw of any type into the recorded target makes the
    // record stale; if this draw is itself such a copy, the end of the function records it anew.
    if (preferredSource_.valid != 0 && context.fbp == preferredSource_.fbp) preferredSource_.valid = 0;

    if (count < 2 || prim.type != kSprite) return;
    if (prim.tme == 0 || prim.abe == 0 || prim.fst == 0 || prim.ctxt != 1) return;
    if (context.fbp == context.tex0.tbp0) return;
    const uint32_t fix = uint32_t((context.alpha >> 32) & 0xFF);
    // In the GS's ALPHA layout 0x64 is (source - destination) * FIX / 128 + destination, so 0x60
    // weighs the source at 0.75 and 0x80 replaces the destination.
    if ((context.alpha & 0xFF) != 0x64 || (fix != 0x60 && fix != 0x80)) return;

    int32_t minX = pixelX(vertices[0], context);
    int32_t minY = pixelY(vertices[0], context);
    int32_t maxX = minX;
    int32_t maxY = minY;
    for (uint32_t i = 1; i < count; ++i) {
        minX = std::min(minX, pixelX(vertices[i], context));
        maxX = std::max(maxX, pixelX(vertices[i], context));
        minY = std::min(minY, pixelY(vertices[i], context));
        maxY = std::max(maxY, pixelY(vertices[i], context));
    }
    // A sprite's far corner lies one past its last pixel: (0,0)-(640,448) passes, (0,0)-(639,447)
    // does not.
    if (minX > 0 || minY > 0 || maxX <= 639 || maxY <= 447) return;

    preferredSource_.tbp0 = context.tex0.tbp0;
    preferredSource_.tbw = context.tex0.tbw;
    preferredSource_.psm = context.tex0.psm;
    preferredSource_.fbp = context.fbp;
    preferredSource_.valid = 1;
}

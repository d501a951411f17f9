// The VU0 math library's scene routines: camera, view-screen, shadow and
// light matrices, the perspective transforms and the clip tests.

#include <cmath>

#include "vu/vu0_handlers.h"
#include "vu/vu0_math.h"

namespace ps2_stubs {

using namespace vu0_math;

namespace {

// The w lane counts too, so a direction with a non-zero w comes out longer than its x, y, z part.
float squaredLength4(const Vu0Vector& v) {
    return ((v.v[0] * v.v[0] + v.v[1] * v.v[1]) + v.v[2] * v.v[2]) + v.v[3] * v.v[3];
}

// The perspective transform of one vertex, in the integer lanes of out.
void rotateTranslatePerspective(const Vu0Matrix& m, const Vu0Vector& v, bool mode, int32_t out[4]) {
    const Vu0Vector t = applyMatrix(m, v);
    // A w of zero gives q = 0, so x, y and z become 0 and no infinity reaches the integer
    // conversion.
    const float q = reciprocalOrZero(t.v[3]);
    // The factor 16 leaves four fraction bits in the integer: 100.5 becomes 1608.
    const float x = (t.v[0] * q) * 16.0f;
    const float y = (t.v[1] * q) * 16.0f;
    float z = t.v[2] * q;
    float w = t.v[3];
    // x and y are always scaled by 16; the mode decides whether z and w are as well.
    if (mode) {
        z = z * 16.0f;
        w = w * 16.0f;
    }
    out[0] = floatToInteger(x);
    out[1] = floatToInteger(y);
    out[2] = floatToInteger(z);
    out[3] = floatToInteger(w);
}

// The clip bits of one screen vector: x, y beyond +-4096 (strict; NaN sets none).
uint32_t screenClipBits(const Vu0Vector& v) {
    // One bit per side, so several can be set: (5000, -5000) gives 1 | 8 = 9.
    uint32_t bits = 0;
    if (v.v[0] > 4096.0f) bits |= 1;
    if (v.v[0] < -4096.0f) bits |= 2;
    if (v.v[1] > 4096.0f) bits |= 4;
    if (v.v[1] < -4096.0f) bits |= 8;
    return bits;
}

}  // namespace

void sceVu0ApplyMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    ctx->setV0(0);
    if (rdram == nullptr) return;
    Vu0Matrix m;
    Vu0Vector v;
    if (!readOperand(rdram, argument(ctx, 1), m) || !readOperand(rdram, argument(ctx, 2), v)) return;
    writeOperand(rdram, argument(ctx, 0), applyMatrix(m, v));
}

// Builds the world-to-view matrix from a position (a1), a view direction (a2) and an up vector
// (a3). The axes become columns, and row 3 moves the position to the origin. With position
// (0,0,-10), direction (0,0,1) and up (0,1,0), the axes are the unit axes and row 3 is (0,0,10),
// so the world origin lands 10 in front of the camera.
void sceVu0CameraMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    ctx->setV0(0);
    if (rdram == nullptr) return;
    Vu0Vector p, d, u;
    if (!readOperand(rdram, argument(ctx, 1), p) || !readOperand(rdram, argument(ctx, 2), d) ||
        !readOperand(rdram, argument(ctx, 3), u)) {
        return;
    }
    // The order up x direction, then z x x, sets the handedness; swapping the factors would mirror
    // the view.
    const Vu0Vector x = crossProduct(u, d, 0.0f);
    const float lz = std::sqrt(squaredLength4(d));
    const float lx = std::sqrt((x.v[0] * x.v[0] + x.v[1] * x.v[1]) + x.v[2] * x.v[2]);
    // A direction near zero, or an up vector parallel to it, gives scale 0 and so zero axes, not
    // NaN from a division.
    const float iz = lengthScale(lz);
    const float ix = lengthScale(lx);
    const Vu0Vector zn{{d.v[0] * iz, d.v[1] * iz, d.v[2] * iz, 0.0f}};
    const Vu0Vector xn{{x.v[0] * ix, x.v[1] * ix, x.v[2] * ix, 0.0f}};
    const Vu0Vector yn = crossProduct(zn, xn, 0.0f);
    Vu0Matrix out;
    for (int r = 0; r < 3; ++r) {
        out.m[r][0] = xn.v[r];
        out.m[r][1] = yn.v[r];
        out.m[r][2] = zn.v[r];
        out.m[r][3] = 0.0f;
    }
    const Vu0Vector* axes[3] = {&xn, &yn, &zn};
    for (int c = 0; c < 3; ++c) {
        const Vu0Vector& a = *axes[c];
        out.m[3][c] = -((p.v[0] * a.v[0] + p.v[1] * a.v[1]) + p.v[2] * a.v[2]);
    }
    out.m[3][3] = 1.0f;
    writeOperand(rdram, argument(ctx, 0), out);
}

void sceVu0ViewScreenMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    ctx->setV0(0);
    const float screen = floatArgument(ctx, 0);
    const float ax = floatArgument(ctx, 1);
    const float ay = floatArgument(ctx, 2);
    const float cx = floatArgument(ctx, 3);
    const float cy = floatArgument(ctx, 4);
    const float zmin = floatArgument(ctx, 5);
    const float zmax = floatArgument(ctx, 6);
    const float nearZ = floatArgument(ctx, 7);
    float farZ = 0.0f;
    if (rdram == nullptr) return;
    // The ninth float no longer fits in f12 to f19 and sits at the guest stack pointer. A refused
    // read counts as 0 and the matrix is still built.
    if (!readOperand(rdram, ctx->u32(kRegSp), farZ)) farZ = 0.0f;
    const float depth = farZ - nearZ;
    float a = 0.0f;
    float b = 0.0f;
    // Chosen so that a/z + b runs from zmax at the near plane to zmin at the far plane. With near
    // 1, far 101, zmin 0 and zmax 100: a = 101 and b = -1, giving 100 at z = 1 and 0 at z = 101.
    // Equal planes leave both at 0 and avoid a division by zero.
    if (depth != 0.0f) {
        a = ((zmax - zmin) * (nearZ * farZ)) / depth;
        b = (zmin * farZ - zmax * nearZ) / depth;
    }
    // Swaps z and w, so the view depth ends up in w for the later divide. cx and cy are multiplied
    // by that depth in p, and the divide turns them back into a fixed screen offset.
    const Vu0Matrix t{{{screen, 0, 0, 0}, {0, screen, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}}};
    const Vu0Matrix p{{{ax, 0, 0, 0}, {0, ay, 0, 0}, {0, 0, a, 0}, {cx, cy, b, 1}}};
    Vu0Matrix out;
    multiplyMatrix(t, p, out);
    writeOperand(rdram, argument(ctx, 0), out);
}

// Projects points along the light onto the plane where the dot product with the normal is 1. For
// normal (0,1,0) and a parallel light (1,2,0), d = 2 and the point (0,3,0) lands on (-1,1,0).
void sceVu0DropShadowMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    ctx->setV0(0);
    if (rdram == nullptr) return;
    Vu0Vector light;
    if (!readOperand(rdram, argument(ctx, 1), light)) return;
    const float plane[3] = {floatArgument(ctx, 0), floatArgument(ctx, 1), floatArgument(ctx, 2)};
    const float* l = light.v;
    const float d = (plane[0] * l[0] + plane[1] * l[1]) + plane[2] * l[2];
    Vu0Matrix out;
    if (argument(ctx, 2) != 0) {
        // Point light: the normal in column 3 makes w depend on the vertex, so the result needs a
        // perspective divide. A point on the plane gets w = 1 - d and x, y, z scaled by the same
        // amount, so it stays in place.
        const float k = 1.0f - d;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) out.m[r][c] = r == c ? plane[r] * l[c] + k : plane[r] * l[c];
            out.m[r][3] = plane[r];
        }
        out.m[3][0] = -l[0];
        out.m[3][1] = -l[1];
        out.m[3][2] = -l[2];
        out.m[3][3] = -d;
    } else {
        // Parallel light: w stays 1 and no divide is needed. A light running along the plane has d
        // = 0; q = 0 then sends every point to the origin.
        const float q = d != 0.0f ? -1.0f / d : 0.0f;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) out.m[r][c] = (r == c ? plane[r] * l[c] - d : plane[r] * l[c]) * q;
            out.m[r][3] = 0.0f;
        }
        for (int c = 0; c < 3; ++c) out.m[3][c] = (-l[c]) * q;
        out.m[3][3] = 1.0f;
    }
    writeOperand(rdram, argument(ctx, 0), out);
}

void sceVu0LightColorMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    ctx->setV0(0);
    if (rdram == nullptr) return;
    Vu0Matrix out;
    for (int r = 0; r < 4; ++r) {
        Vu0Vector row;
        // The rows are the vectors at a1, a2, a3 and t0. One refused row ends the call before the
        // output is touched.
        if (!readOperand(rdram, argument(ctx, r + 1), row)) return;
        std::memcpy(out.m[r], row.v, sizeof(row));
    }
    writeOperand(rdram, argument(ctx, 0), out);
}

void sceVu0NormalLightMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    ctx->setV0(0);
    if (rdram == nullptr) return;
    Vu0Vector lights[3];
    for (int k = 0; k < 3; ++k) {
        if (!readOperand(rdram, argument(ctx, k + 1), lights[k])) return;
    }
    Vu0Matrix out;
    for (int k = 0; k < 3; ++k) {
        // Each light becomes a negated unit column, so a row-vector normal times this matrix gives
        // one cosine per light. A light of (0,0,2,0) has scale 0.5 and a z entry of -1; a light
        // near zero length gets scale 0.
        const float scale = lengthScale(std::sqrt(squaredLength4(lights[k])));
        for (int r = 0; r < 4; ++r) out.m[r][k] = -lights[k].v[r] * scale;
    }
    for (int r = 0; r < 4; ++r) out.m[r][3] = r == 3 ? 1.0f : 0.0f;
    writeOperand(rdram, argument(ctx, 0), out);
}

void sceVu0RotTransPers(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    ctx->setV0(0);
    if (rdram == nullptr) return;
    Vu0Matrix m;
    Vu0Vector v;
    if (!readOperand(rdram, argument(ctx, 1), m) || !readOperand(rdram, argument(ctx, 2), v)) return;
    int32_t out[4];
    rotateTranslatePerspective(m, v, argument(ctx, 3) != 0, out);
    writeOperand(rdram, argument(ctx, 0), out);
}

void sceVu0RotTransPersN(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    ctx->setV0(0);
    if (rdram == nullptr) return;
    Vu0Matrix m;
    if (!readOperand(rdram, argument(ctx, 1), m)) return;
    // The count is signed, so zero or a negative value transforms nothing.
    const int32_t count = static_cast<int32_t>(argument(ctx, 3));
    const bool mode = argument(ctx, 4) != 0;
    const uint32_t outputs = argument(ctx, 0);
    const uint32_t inputs = argument(ctx, 2);
    for (int32_t i = 0; i < count; ++i) {
        Vu0Vector v;
        // A refused input ends the whole run, and vertices already written stay. Each vertex is
        // copied before its output is stored, so converting an array in place works.
        if (!readOperand(rdram, inputs + 16u * uint32_t(i), v)) return;
        int32_t out[4];
        rotateTranslatePerspective(m, v, mode, out);
        writeOperand(rdram, outputs + 16u * uint32_t(i), out);  // a refused output skips this vertex only
    }
}

void sceVu0ClipScreen(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    ctx->setV0(0);
    if (rdram == nullptr) return;
    Vu0Vector v;
    if (!readOperand(rdram, argument(ctx, 0), v)) return;
    ctx->setV0(screenClipBits(v));
}

void sceVu0ClipScreen3(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    ctx->setV0(0);
    if (rdram == nullptr) return;
    uint32_t bits = 0;
    for (int k = 0; k < 3; ++k) {
        Vu0Vector v;
        // A refused vertex adds no bits, and the others still count. The bits are ORed, so the
        // result does not tell which vertex was beyond a side.
        if (readOperand(rdram, argument(ctx, k), v)) bits |= screenClipBits(v);
    }
    ctx->setV0(bits);
}

void sceVu0ClipAll(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    ctx->setV0(0);
    if (rdram == nullptr) return;
    Vu0Vector lo, hi;
    Vu0Matrix m;
    if (!readOperand(rdram, argument(ctx, 0), lo) || !readOperand(rdram, argument(ctx, 1), hi) ||
        !readOperand(rdram, argument(ctx, 2), m)) {
        return;
    }
    const uint32_t vertices = argument(ctx, 3);
    const int32_t count = static_cast<int32_t>(argument(ctx, 4));
    for (int32_t i = 0; i < count; ++i) {
        Vu0Vector v;
        if (!readOperand(rdram, vertices + 16u * uint32_t(i), v)) break;  // a refused vertex ends with 1
        const Vu0Vector t = applyMatrix(m, v);
        // The bounds are multiplied by w, which saves a divide: with w = 2 and hi.x = 1, x = 3 is
        // outside because 3 > 2. Only x and y are tested, and a comparison with NaN is false, so
        // it never marks a vertex as outside.
        const bool outside = t.v[0] > t.v[3] * hi.v[0] || t.v[1] > t.v[3] * hi.v[1] || t.v[0] < t.v[3] * lo.v[0] ||
                             t.v[1] < t.v[3] * lo.v[1];
        // One vertex inside settles the answer, and v0 still holds the 0 set at the start.
        if (!outside) return;
    }
    // Reached when each vertex tested was outside, and also when the count is zero or negative.
    ctx->setV0(1);
}

}  // namespace ps2_stubs

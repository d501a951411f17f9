// The VU0 math library's matrix routines: the product, copies, transposes,
// translations, the rigid inverse, rotations and the unit matrix. Inputs are
// copied to host buffers before the output is written, so an output may alias
// an input.

#include <cmath>
#include <cstdio>

#include "runtime/ps2_runtime.h"
#include "vu/vu0_handlers.h"
#include "vu/vu0_math.h"

namespace ps2_stubs {

using namespace vu0_math;

// Counts printed reports only, so it stops at 8.
int unitMatrixReportCount = 0;

// Vectors are rows here, so a acts first and b second, and translation sits in row 3. With an
// identity 3x3 in both, a moving x by 1 and b by 10, out.m[3][0] = 1*1 + 10*1 = 11.
void multiplyMatrix(const Vu0Matrix& a, const Vu0Matrix& b, Vu0Matrix& out) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            // The order of the additions is part of the result: float sums are not associative, so
            // regrouping could change the last bits, and starting from +0 turns a sum of negative
            // zeros into +0.
            for (int k = 0; k < 4; ++k) sum = sum + b.m[k][c] * a.m[r][k];
            out.m[r][c] = sum;
        }
    }
}

namespace {

constexpr Vu0Matrix kIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

enum class Axis { X, Y, Z };

// The rotation matrix of one axis, with c and s computed once.
Vu0Matrix rotation(Axis axis, float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    switch (axis) {
        // With row vectors, a quarter turn about Z (c near 0, s = 1) makes row 0 {0, 1, 0, 0}, so
        // +X turns to +Y. X and Y follow the same handedness.
        case Axis::X: return Vu0Matrix{{{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}}};
        case Axis::Y: return Vu0Matrix{{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}}};
        // Z leaves the switch for the final return, so every path returns a matrix.
        case Axis::Z: break;
    }
    return Vu0Matrix{{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

// out = f(M) for one matrix at a1.
template <typename Build>
void ofOneMatrix(uint8_t* rdram, R5900Context* ctx, Build build) {
    // Set before the first early return, so a null RDRAM or a refused read still yields v0 = 0; in
    // both cases nothing is written.
    ctx->setV0(0);
    if (rdram == nullptr) return;
    Vu0Matrix m;
    if (!readOperand(rdram, argument(ctx, 1), m)) return;
    writeOperand(rdram, argument(ctx, 0), build(m));
}

void rotateAbout(uint8_t* rdram, R5900Context* ctx, Axis axis) {
    const float angle = floatArgument(ctx, 0);
    ofOneMatrix(rdram, ctx, [axis, angle](const Vu0Matrix& m) {
        // The rotation is the right-hand factor, so it applies after whatever m already does.
        Vu0Matrix out;
        multiplyMatrix(m, rotation(axis, angle), out);
        return out;
    });
}

// The failure line of sceVu0UnitMatrix: the first eight of the process print.
void reportUnitMatrixFailure(uint32_t address) {
    // Returning before the increment keeps the counter at 8, so it cannot overflow however often
    // the write fails.
    if (unitMatrixReportCount >= 8) return;
    std::fprintf(stderr, "sceVu0UnitMatrix: failed to write matrix at 0x%x\n", address);
    std::fflush(stderr);
    ++unitMatrixReportCount;
}

}  // namespace

void sceVu0CopyMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    ofOneMatrix(rdram, ctx, [](const Vu0Matrix& m) { return m; });
}

void sceVu0TransposeMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    ofOneMatrix(rdram, ctx, [](const Vu0Matrix& m) {
        Vu0Matrix out;
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) out.m[r][c] = m.m[c][r];
        }
        return out;
    });
}

// Undoes p*R + t by using the transpose of R and moving by -t seen in R's axes. For a quarter turn
// about Z, with rows {0,1,0} and {-1,0,0}, and t = {5,0,0}, the new translation is {0,5,0}: the y
// term is -(5 * -1) = 5.
void sceVu0InversMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    ofOneMatrix(rdram, ctx, [](const Vu0Matrix& m) {
        Vu0Matrix out;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) out.m[r][c] = m.m[c][r];
            out.m[r][3] = 0.0f;
        }
        const float* t = m.m[3];
        for (int c = 0; c < 3; ++c) out.m[3][c] = -((t[0] * m.m[c][0] + t[1] * m.m[c][1]) + t[2] * m.m[c][2]);
        // The corner element is carried over as it is, not forced to 1.
        out.m[3][3] = m.m[3][3];
        return out;
    });
}

void sceVu0MulMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    ctx->setV0(0);
    if (rdram == nullptr) return;
    Vu0Matrix a, b;
    if (!readOperand(rdram, argument(ctx, 1), a) || !readOperand(rdram, argument(ctx, 2), b)) return;
    Vu0Matrix out;
    multiplyMatrix(a, b, out);
    writeOperand(rdram, argument(ctx, 0), out);
}

void sceVu0TransMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    ctx->setV0(0);
    if (rdram == nullptr) return;
    Vu0Matrix m;
    Vu0Vector t;
    if (!readOperand(rdram, argument(ctx, 1), m) || !readOperand(rdram, argument(ctx, 2), t)) return;
    // Adds straight to row 3 and not through a matrix product, so the rotation rows stay untouched
    // and the vector's w is ignored.
    for (int c = 0; c < 3; ++c) m.m[3][c] = m.m[3][c] + t.v[c];
    writeOperand(rdram, argument(ctx, 0), m);
}

void sceVu0RotMatrixX(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) { rotateAbout(rdram, ctx, Axis::X); }
void sceVu0RotMatrixY(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) { rotateAbout(rdram, ctx, Axis::Y); }
void sceVu0RotMatrixZ(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) { rotateAbout(rdram, ctx, Axis::Z); }

void sceVu0RotMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    ctx->setV0(0);
    if (rdram == nullptr) return;
    Vu0Matrix m;
    Vu0Vector angles;
    if (!readOperand(rdram, argument(ctx, 1), m) || !readOperand(rdram, argument(ctx, 2), angles)) return;
    // Each product needs its own target, because multiplyMatrix reads its inputs while it writes
    // out. The turns apply in the order Z, Y, X, and swapping them changes the result.
    Vu0Matrix z, zy, zyx;
    multiplyMatrix(m, rotation(Axis::Z, angles.v[2]), z);
    multiplyMatrix(z, rotation(Axis::Y, angles.v[1]), zy);
    multiplyMatrix(zy, rotation(Axis::X, angles.v[0]), zyx);
    writeOperand(rdram, argument(ctx, 0), zyx);
}

void sceVu0UnitMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    ctx->setV0(0);
    const uint32_t out = argument(ctx, 0);
    uint8_t bytes[64];
    std::memcpy(bytes, &kIdentity, sizeof(bytes));
    // Byte by byte through the address rule; a refused byte (or no RDRAM)
    // starts again through GuestMemory::write8.
    bool throughMemory = rdram == nullptr;
    for (uint32_t i = 0; i < 64 && !throughMemory; ++i) {
        // The 64-bit sum catches an address that would wrap past 4 GB: for out = 0xFFFFFFF0 the
        // check fails at i = 16. Bytes stored before that stay written.
        if (uint64_t(out) + i > 0xFFFFFFFFull) {
            reportUnitMatrixFailure(out);
            return;
        }
        uint8_t* host = guest_range::guestRangeToHost(rdram, out + i, 1);
        if (host == nullptr) {
            throughMemory = true;
            break;
        }
        *host = bytes[i];
    }
    if (!throughMemory) return;
    if (runtime == nullptr) {
        reportUnitMatrixFailure(out);
        return;
    }
    try {
        // Starts again at byte 0, not at the refused byte; bytes already stored just receive the
        // same values again.
        for (uint32_t i = 0; i < 64; ++i) {
            if (uint64_t(out) + i > 0xFFFFFFFFull) {
                reportUnitMatrixFailure(out);
                return;
            }
            runtime->memory.write8(out + i, bytes[i]);
        }
    } catch (...) {
        // An exception from write8 ends here as a report and does not travel up into the caller.
        reportUnitMatrixFailure(out);
    }
}

}  // namespace ps2_stubs

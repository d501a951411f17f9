/*
 * Declares the guest-callable VU0 math routines, which share one signature: the guest memory base,
 * the guest registers and the runtime. The matrix and scene routines take guest addresses from the
 * argument registers and floats from f12 upward, work on host copies, and store the result through
 * a guest address or in v0. They set v0 to 0 before touching memory, so a refused operand leaves a
 * defined return value.
 */
#pragma once
// Handlers of the VU0 math library calls.

#include <cstdint>

#include "runtime/guest_function.h"

namespace ps2_stubs {

// v0 = 0.
void sceVpu0Reset(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// VU0 vector and matrix math.
void sceVu0ecossin(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0AddVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0ApplyMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0CameraMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0ClampVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// v0 becomes 1 when no vertex was found inside the bounds, and 0 as soon as one is. The bounds are
// at a0 and a1, the matrix at a2, the vertices at a3, their count in t0.
void sceVu0ClipAll(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0ClipScreen(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0ClipScreen3(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0CopyMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0CopyVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0CopyVectorXYZ(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0DivVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0DivVectorXYZ(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// The plane normal comes in f12 to f14 and the light at a1; a2 picks a point light (non-zero) or a
// parallel one.
void sceVu0DropShadowMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0FTOI0Vector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0FTOI4Vector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0ITOF0Vector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0ITOF12Vector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0ITOF4Vector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0InnerProduct(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0InterVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0InterVectorXYZ(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Fits only a rotation plus translation: the 3x3 part is transposed, so scale is not undone.
void sceVu0InversMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0LightColorMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0MulMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0MulVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0NormalLightMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0Normalize(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0OuterProduct(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0RotMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0RotMatrixX(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0RotMatrixY(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0RotMatrixZ(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0RotTransPers(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Outputs at a0, matrix at a1, inputs at a2, count in a3, mode in t0; both arrays step by 16
// bytes.
void sceVu0RotTransPersN(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0ScaleVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0ScaleVectorXYZ(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0SubVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0TransMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0TransposeMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0UnitMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Takes nine floats: eight in f12 to f19 and the last from the guest stack.
void sceVu0ViewScreenMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_stubs

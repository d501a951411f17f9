#pragma once
// The transform loop that the VU1 tests check against the host's arithmetic
// and the benchmarks time: a 4x4 matrix, its rows in data quadwords 0-3,
// times each vertex (MULA/MADDA/MADDA/MADD by the vertex's x, y, z, w), the
// products stored one quadword a vertex.

#include <cstdint>
#include <vector>

#include "tests/vu/vu_assembler.h"

namespace vuasm {

// The matrix both put in quadwords 0-3, one row a quadword.
inline constexpr float kTransformMatrix[4][4] = {{0.5f, 1.25f, -2.0f, 0.0f},
                                                 {3.0f, -0.75f, 0.125f, 0.0f},
                                                 {1.5f, 2.5f, 0.3f, 1.0f},
                                                 {-4.0f, 7.0f, 11.0f, 1.0f}};

// count vertices from quadword source, the products from quadword
// destination; the loop body starts at pair 7; ends with E.
inline std::vector<Pair> transformLoopProgram(uint32_t source, uint32_t destination, uint32_t count) {
    return {{nop(), lq(XYZW, 1, 0, 0)},
            {nop(), lq(XYZW, 2, 0, 1)},
            {nop(), lq(XYZW, 3, 0, 2)},
            {nop(), lq(XYZW, 4, 0, 3)},
            {nop(), iaddiu(1, 0, source)},
            {nop(), iaddiu(2, 0, destination)},
            {nop(), iaddiu(3, 0, count)},
            {nop(), lqi(XYZW, 5, 1)},  // loop
            {mulabc(XYZW, 1, 5, kBcX), lowerNop},
            {maddabc(XYZW, 2, 5, kBcY), lowerNop},
            {maddabc(XYZW, 3, 5, kBcZ), lowerNop},
            {maddbc(XYZW, 6, 4, 5, kBcW), isubiu(3, 3, 1)},
            {nop(), sqi(XYZW, 6, 2)},
            {nop(), ibgtz(3, -7)},
            {nop(), lowerNop},
            {nop() | kEBit, lowerNop},
            {nop(), lowerNop}};
}

}  // namespace vuasm

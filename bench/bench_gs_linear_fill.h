#pragma once
// The plain reference of the triangle benchmarks: a frame's covered pixel
// count written as 32-bit words in linear runs over a frame-sized target.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench_gs {

inline void fillLinearRuns(std::vector<uint32_t>& target, uint64_t pixels, uint32_t colour) {
    uint64_t left = pixels;
    while (left > 0) {
        const size_t run = size_t(std::min<uint64_t>(left, target.size()));
        std::fill(target.begin(), target.begin() + ptrdiff_t(run), colour);
        left -= run;
    }
}

}  // namespace bench_gs

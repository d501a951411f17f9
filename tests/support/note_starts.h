#pragma once
// Where the notes of a recorded tune begin, for tests that time a melody in
// the SPU2's output.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace vektest {

// The frames at which notes start in a channel: the first frame at or above
// 1/30 of the tone's level after at least quietFrames below it, when a frame
// above half the tone follows within followFrames.
inline std::vector<size_t> noteStarts(const std::vector<int16_t>& channel, int32_t tone, size_t quietFrames,
                                      size_t followFrames) {
    std::vector<size_t> starts;
    size_t quiet = 0;
    for (size_t i = 0; i < channel.size(); ++i) {
        const bool sounding = std::abs(int32_t(channel[i])) >= tone / 30;
        if (sounding && quiet >= quietFrames) {
            for (size_t j = i; j < std::min(channel.size(), i + followFrames); ++j) {
                if (std::abs(int32_t(channel[j])) > tone / 2) {
                    starts.push_back(i);
                    break;
                }
            }
        }
        quiet = sounding ? 0 : quiet + 1;
    }
    return starts;
}

}  // namespace vektest

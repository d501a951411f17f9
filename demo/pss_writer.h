#pragma once
// Wraps an MPEG-2 video elementary stream into a PSS (MPEG-2 program
// stream): one pack header before every packet, one PES packet of video per
// piece of a picture (the first piece of each picture carries its PTS), one
// private-stream-1 "SShd" audio header packet followed by "SSbd" audio body
// packets of silence, and the program end code.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace demo {

struct PssOptions {
    double picturesPerSecond = 25.0;
    size_t videoPayloadBytes = 2000;  // at most per PES packet
    uint32_t audioType = 1;           // the "SShd" header's type: 1 = PCM
    size_t audioBodyPackets = 4;
    bool withPts = true;
};

std::vector<uint8_t> wrapVideoInPss(const std::vector<uint8_t>& video, const PssOptions& options = {});

}  // namespace demo

#pragma once
// The PSS (MPEG program stream) demultiplexer of the film state: pack
// headers of both MPEG kinds, the program end code, skipped stream ids and
// PES packets, video to the decoder, audio and video payloads as stream
// callback events. Every function expects the film-state lock held.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "movies/mpeg_state.h"

namespace ps2_stubs {

struct PesHeader {
    size_t length = 0;  // header bytes, the payload starts here
    int64_t pts = -1;   // 33-bit values, -1 when absent
    int64_t dts = -1;
};

PesHeader parsePesHeader(const uint8_t* packet, size_t length);

// Appends an event when the handle has stream registrations of that kind.
void queueStreamEvent(uint32_t handle, uint32_t kind, uint32_t address, uint32_t length,
                      std::vector<MpegStreamCallbackEvent>& events, int64_t pts, int64_t dts);

// Demultiplexes the handle's held PSS bytes until it must wait for more;
// final: the stream is over, incomplete data is dropped.
void parsePssBuffer(uint32_t handle, MpegDecoderState& state, std::vector<MpegStreamCallbackEvent>& events,
                    bool final);

// Takes size bytes of guest PSS data from address; answers the bytes taken.
uint32_t demuxPssPackets(uint32_t handle, MpegDecoderState& state, uint8_t* rdram, uint32_t address, uint32_t size,
                         std::vector<MpegStreamCallbackEvent>& events);

// The end of the stream for every handle: answers the handles visited, in
// order, and sets endedSomething when a handle with data ended here.
std::vector<uint32_t> endAllStreams(bool& endedSomething);

// The state ends in the current generation and its codec drains.
void endDecoderState(MpegDecoderState& state);

}  // namespace ps2_stubs

// PSS film data of any contents through the demultiplexer and the MPEG-2
// decoder: packs, PES packets and video bytes are taken in the pieces the
// input chooses, and at the end the stream's end drops what is left; no read
// goes past the data held.

#include <cstring>
#include <mutex>
#include <vector>

#include "fuzz/fuzz_guest.h"
#include "movies/mpeg_decoder.h"
#include "movies/mpeg_state.h"
#include "movies/pss_demux.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vekfuzz::FuzzInput in(data, size);
    ps2_stubs::resetMpegState();
    std::lock_guard<std::mutex> lock(ps2_stubs::mpegStateLock());
    ps2_stubs::MpegRegisteredCallback audio;
    audio.type = static_cast<int32_t>(in.u8() % 4);
    audio.function = 0x100000;
    audio.stream = true;
    ps2_stubs::addCallbackRegistration(1, audio);
    ps2_stubs::MpegDecoderState& state = ps2_stubs::getMpegDecoder(1);
    ps2_stubs::MpegDecoderState& raw = ps2_stubs::getMpegDecoder(2);
    std::vector<ps2_stubs::MpegStreamCallbackEvent> events;
    uint32_t address = 0x400000;
    while (in.left() > 0) {
        const size_t piece = size_t(in.u8()) * 16 + 1;
        const std::string bytes(in.bytes(piece));
        // Each piece is held exactly, so a read past it would show under AddressSanitizer.
        std::vector<uint8_t> copy(bytes.begin(), bytes.end());
        state.pssBytes.insert(state.pssBytes.end(), copy.begin(), copy.end());
        for (size_t i = 0; i < copy.size(); ++i) state.pssAddresses.push_back(address++);
        ps2_stubs::parsePssBuffer(1, state, events, false);
        ps2_stubs::feedBitstream(raw, copy.data(), copy.size(), -1, -1);
    }
    ps2_stubs::parsePssBuffer(1, state, events, true);
    ps2_stubs::endDecoderState(state);
    ps2_stubs::endDecoderState(raw);
    return 0;
}

/*
 * Cuts guest PSS data into packets and routes their payloads. demuxPssPackets copies guest memory
 * into the handle's byte queue and runs parsePssBuffer after each piece, which consumes whole
 * units from the front and leaves a partial one for the next call. Video payloads are fed to the
 * decoder, and both video and audio can become events for the caller to dispatch. The module's
 * stream generation tells data of the current stream from leftovers of an earlier one.
 */
#include "movies/pss_demux.h"

#include <algorithm>
#include <cstring>

#include "movies/mpeg_decoder.h"
#include "runtime/guest_address.h"

namespace ps2_stubs {

namespace {

constexpr uint8_t kPackHeader = 0xBA;
constexpr uint8_t kProgramEnd = 0xB9;

bool isSkippedId(uint8_t id) {
    switch (id) {
        case 0xBB: case 0xBC: case 0xBE: case 0xBF: case 0xF0: case 0xF1: case 0xF2: case 0xF8: case 0xFF:
            return true;
        default:
            return false;
    }
}
bool isVideoId(uint8_t id) { return id >= 0xE0 && id <= 0xEF; }
bool isAudioId(uint8_t id) { return id == 0xBD || (id >= 0xC0 && id <= 0xDF); }

// Offset of the first 00 00 01 at or after from (with room for it), or size.
size_t findPrefix(const uint8_t* data, size_t size, size_t from) {
    size_t at = from;
    while (at + 3 <= size) {
        const uint8_t third = data[at + 2];
        // A third byte above 1 cannot belong to 00 00 01 at any position, so three starting
        // offsets are ruled out at once.
        if (third > 1) {
            at += 3;
            continue;
        }
        if (third == 1 && data[at] == 0 && data[at + 1] == 0) return at;
        ++at;
    }
    return size;
}

// Joins 3 + 8 + 7 + 8 + 7 bits into 33 and shifts the marker bits out. Bytes 21 00 05 BF 21 give
// 65,536 + 24,448 + 16 = 90,000, one second at 90 kHz.
int64_t readTimestamp(const uint8_t* p) {
    return (int64_t{(p[0] >> 1) & 0x07} << 30) | (int64_t{p[1]} << 22) | (int64_t{p[2] >> 1} << 15) |
           (int64_t{p[3]} << 7) | int64_t{p[4] >> 1};
}

// The payload of a PES packet at the front of the buffer goes to the decoder
// or becomes an audio event.
void takePesPacket(uint32_t handle, MpegDecoderState& state, uint8_t id, size_t packetLength,
                   std::vector<MpegStreamCallbackEvent>& events) {
    const uint8_t* packet = state.pssData();
    const PesHeader header = parsePesHeader(packet, packetLength);
    // A header that fills the packet, or was cut short, leaves no payload and so no event.
    if (header.length >= packetLength) return;
    const uint8_t* payload = packet + header.length;
    const size_t payloadLength = packetLength - header.length;
    // This is the guest address of the first payload byte only; a packet gathered from several
    // pieces need not be contiguous after it.
    const uint32_t address = state.pssAddresses[state.pssStart + header.length];
    if (isVideoId(id)) {
        queueStreamEvent(handle, kStreamKindVideo, address, static_cast<uint32_t>(payloadLength), events, header.pts,
                         header.dts);
        feedBitstream(state, payload, payloadLength, header.pts, header.dts);
        return;
    }
    // The choice is kept in the state, because later audio packets without this header need the
    // same kind. The length test also covers the read of byte 12.
    if (payloadLength >= 16 && std::memcmp(payload + 4, "SShd", 4) == 0) state.pcmAudio = payload[12] == 1;
    queueStreamEvent(handle, state.pcmAudio ? kStreamKindPcmAudio : kStreamKindAudio, address,
                     static_cast<uint32_t>(payloadLength), events, header.pts, header.dts);
}

}  // namespace

PesHeader parsePesHeader(const uint8_t* p, size_t n) {
    PesHeader header;
    // Starts as "all header", so each early return for truncated input yields an empty payload.
    header.length = n;
    if (n < 7) return header;
    // Top bits 10 mark the MPEG-2 form, where byte 8 counts the header bytes after the first nine.
    // A count of 10 gives length 19, just enough for the PTS at 9 and the DTS at 14.
    if (n > 8 && (p[6] >> 6) == 2) {
        header.length = std::min<size_t>(n, 9 + size_t{p[8]});
        if ((p[7] & 0x80) != 0 && header.length > 13) header.pts = readTimestamp(p + 9);
        if (p[7] >= 0xC0 && header.length > 18) header.dts = readTimestamp(p + 14);
        return header;
    }
    // The MPEG-1 form: stuffing bytes, an optional two-byte buffer field, then timestamps chosen
    // by the top bits of the next byte.
    size_t at = 6;
    while (at < n && p[at] == 0xFF) ++at;
    if (at < n && (p[at] >> 6) == 1) at += 2;
    if (at >= n) return header;
    const uint8_t flags = p[at];
    if (flags >= 0x20 && flags <= 0x2F) {
        if (at + 5 > n) return header;
        header.pts = readTimestamp(p + at);
        at += 5;
    } else if (flags >= 0x30 && flags <= 0x3F) {
        if (at + 10 > n) return header;
        header.pts = readTimestamp(p + at);
        header.dts = readTimestamp(p + at + 5);
        at += 10;
    } else if (flags == 0x0F) {
        at += 1;
    }
    header.length = std::min(at, n);
    return header;
}

void queueStreamEvent(uint32_t handle, uint32_t kind, uint32_t address, uint32_t length,
                      std::vector<MpegStreamCallbackEvent>& events, int64_t pts, int64_t dts) {
    // Uses find so that a handle without callbacks gets no empty list. The event carries copies of
    // the registrations, so it stays usable if they are erased before dispatch.
    const auto found = mpegModule().registrations.find(handle);
    if (found == mpegModule().registrations.end()) return;
    MpegStreamCallbackEvent event;
    for (const MpegRegisteredCallback& registration : found->second) {
        if (registration.stream && registration.type == static_cast<int32_t>(kind)) {
            event.registrations.push_back(registration);
        }
    }
    if (event.registrations.empty()) return;
    event.handle = handle;
    event.kind = kind;
    event.address = address;
    event.length = length;
    event.pts = pts < 0 ? -1 : pts;
    event.dts = dts < 0 ? -1 : dts;
    events.push_back(std::move(event));
}

void endDecoderState(MpegDecoderState& state) {
    state.ended = true;
    // The stamp lets demuxPssPackets swallow further bytes of this stream, yet start afresh once
    // the generation moves on.
    state.generation = mpegModule().streamGeneration;
    if (state.codec) decodePendingPictures(*state.codec, state.pictures);
}

// Each pass handles one unit at the front of the queue. A return without dropping it means the
// next call retries from the same start code.
void parsePssBuffer(uint32_t handle, MpegDecoderState& state, std::vector<MpegStreamCallbackEvent>& events,
                    bool final) {
    // Incomplete data waits for more, or is dropped at the end of the stream.
    const auto incomplete = [&] {
        if (final) state.dropAllPss();
    };
    for (;;) {
        if (state.ended) return state.dropAllPss();
        size_t size = state.pssSize();
        if (size < 4) {
            if (final && size > 0) state.dropAllPss();
            return;
        }
        const size_t start = findPrefix(state.pssData(), size, 0);
        if (start == size) {
            if (final) return state.dropAllPss();
            // Keeps the last three bytes, since a prefix may be split: 00 00 here and 01 at the
            // start of the next piece.
            return state.dropPssFront(size - 3);
        }
        state.dropPssFront(start);
        size = state.pssSize();
        if (size < 4) return;
        const uint8_t* data = state.pssData();
        const uint8_t id = data[3];

        if (id == kPackHeader) {
            if (size < 5) return incomplete();
            // A pack header has no length field, so its size comes from its form. In MPEG-2 the
            // low three bits of byte 13 add stuffing: FB gives 14 + 3 = 17 bytes.
            const bool mpeg2 = (data[4] >> 6) == 1;
            if (mpeg2 && size < 14) return incomplete();
            const size_t length = mpeg2 ? 14 + (data[13] & 0x07) : 12;
            if (size < length) return incomplete();
            state.dropPssFront(length);
            continue;
        }
        if (id == kProgramEnd) {
            endDecoderState(state);
            return state.dropAllPss();
        }
        if (size < 6) return incomplete();
        // Big-endian count of the bytes after the first six: 07 EC is 2,028, so the packet takes
        // 2,034.
        const size_t field = (size_t{data[4]} << 8) | data[5];
        const size_t length = 6 + field;
        if (isSkippedId(id)) {
            if (size < length) return incomplete();
            state.dropPssFront(length);
            continue;
        }

        size_t packetLength = 0;
        if (field != 0) {
            if (size < length && !final) return;
            // At the end of the stream a cut packet is still delivered with the bytes that
            // arrived.
            packetLength = std::min(length, size);
        } else {
            // A zero length field means the packet runs to the next prefix, searched from offset 6
            // to pass its own. Until one arrives the end is unknown, so only a final call takes
            // the rest.
            const size_t next = size >= 10 ? findPrefix(data, size, 6) : size;
            if (next < size) {
                packetLength = next;
            } else {
                if (!final) return;
                packetLength = size;
            }
        }
        if (isVideoId(id) || isAudioId(id)) takePesPacket(handle, state, id, packetLength, events);
        if (state.ended) return state.dropAllPss();
        // Dropped only now, because takePesPacket reads payload and addresses in place. Packets of
        // unhandled ids are discarded here too.
        state.dropPssFront(packetLength);
    }
}

uint32_t demuxPssPackets(uint32_t handle, MpegDecoderState& state, uint8_t* rdram, uint32_t address, uint32_t size,
                         std::vector<MpegStreamCallbackEvent>& events) {
    if (size == 0 || rdram == nullptr) return 0;
    MpegModuleState& module = mpegModule();
    uint32_t taken = 0;
    while (taken < size) {
        const uint32_t pieceAddress = address + taken;
        const GuestPiece piece = guestPieceAt(rdram, pieceAddress, size - taken);
        if (piece.host == nullptr || piece.length == 0) break;
        const uint32_t length = static_cast<uint32_t>(piece.length);
        // Held data from an earlier generation is thrown away before new bytes are appended, so
        // two streams never mix in one queue.
        if (state.hasData && state.generation < module.streamGeneration) replaceWithFreshState(state);
        // Counted before the ended check, so bytes ignored after the end are still reported as
        // taken.
        taken += length;
        if (state.ended) {
            if (state.generation == module.streamGeneration) {
                state.hasData = true;
                continue;
            }
            replaceWithFreshState(state);
        }
        if (!state.hasData) {
            state.generation = module.streamGeneration;
            state.hasData = true;
        }
        // A repeated piece has one host byte standing for its whole length.
        if (piece.repeated) {
            state.pssBytes.insert(state.pssBytes.end(), length, *piece.host);
        } else {
            state.pssBytes.insert(state.pssBytes.end(), piece.host, piece.host + length);
        }
        const size_t first = state.pssAddresses.size();
        state.pssAddresses.resize(first + length);
        for (uint32_t i = 0; i < length; ++i) state.pssAddresses[first + i] = pieceAddress + i;
        parsePssBuffer(handle, state, events, false);
    }
    return taken;
}

std::vector<uint32_t> endAllStreams(bool& endedSomething) {
    MpegModuleState& module = mpegModule();
    module.allStreamsEnded = true;
    module.streamEndReported = false;
    endedSomething = false;
    std::vector<uint32_t> handles;
    for (auto& [handle, state] : module.decoders) {
        handles.push_back(handle);
        if (!state.hasData || state.ended) continue;
        // Events from the leftover tail are not passed on, but its video still reaches the decoder
        // before endDecoderState drains it.
        std::vector<MpegStreamCallbackEvent> discarded;
        parsePssBuffer(handle, state, discarded, true);
        endDecoderState(state);
        endedSomething = true;
    }
    return handles;
}

}  // namespace ps2_stubs

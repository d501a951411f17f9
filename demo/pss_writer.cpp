/*
 * Wraps an MPEG-2 video elementary stream in a program stream with a dummy audio track. The video
 * is first cut into units of one picture each, with display times; each unit is then split into
 * PES packets, each behind its own pack header, with silent audio bodies interleaved. The helpers
 * append to one growing byte vector, so call order is byte order in the result.
 */
#include "demo/pss_writer.h"

#include <algorithm>
#include <cstring>

namespace demo {

namespace {

// Half-open byte range of the video; pts stays -1 when no picture header was read for it.
struct Unit {
    size_t begin = 0;
    size_t end = 0;
    int64_t pts = -1;
};

bool startCodeAt(const std::vector<uint8_t>& v, size_t at) {
    return at + 4 <= v.size() && v[at] == 0 && v[at + 1] == 0 && v[at + 2] == 1;
}

// Units of the stream, each one picture with the headers before it, and the
// display time of each from its GOP and temporal reference.
std::vector<Unit> pictureUnits(const std::vector<uint8_t>& video, double fps) {
    std::vector<Unit> units;
    int previous = -1;  // the last start code other than an extension or user data
    int64_t gopBase = 0;
    int64_t picturesInGop = 0;
    for (size_t at = 0; at + 4 <= video.size(); ++at) {
        if (!startCodeAt(video, at)) continue;
        const uint8_t code = video[at + 3];
        // Only the first of a run of sequence, GOP and picture headers opens a unit. For B3, B5,
        // B8, 00 that is B3, since extensions leave previous alone; slice codes do change it, so
        // the next picture starts afresh.
        const bool boundary = code == 0xB3 || (code == 0xB8 && previous != 0xB3) ||
                              (code == 0x00 && previous != 0xB3 && previous != 0xB8);
        if (code == 0xB8) {
            // Temporal references restart at each GOP, so the pictures of the finished one move
            // the base.
            gopBase += picturesInGop;
            picturesInGop = 0;
        }
        if (boundary || units.empty()) units.push_back(Unit{at, at, -1});
        if (code == 0x00 && at + 6 <= video.size()) {
            // The temporal reference is 10 bits in coding order's place of display order: at 25
            // pictures per second, a value of 2 in the first GOP gives 3600 + 7200 = 10800.
            const int64_t temporal = (int64_t{video[at + 4]} << 2) | (video[at + 5] >> 6);
            ++picturesInGop;
            // 90 kHz, from a start offset so that no PTS lies near 0.
            units.back().pts = 3600 + static_cast<int64_t>((gopBase + temporal) * 90000.0 / fps + 0.5);
        }
        if (code != 0xB5 && code != 0xB2) previous = code;
        at += 3;
    }
    for (size_t i = 0; i < units.size(); ++i) units[i].end = i + 1 < units.size() ? units[i + 1].begin : video.size();
    // Bytes before the first start code go with the first unit, so none are dropped.
    if (!units.empty()) units.front().begin = 0;
    return units;
}

void put16(std::vector<uint8_t>& out, size_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// Splits 33 bits into 3, 15 and 15, each group closed by a marker bit. With prefix 2, 3600 becomes
// 21 00 01 1C 21 in hex.
void putTimestamp(std::vector<uint8_t>& out, uint8_t prefix, int64_t t) {
    out.push_back(static_cast<uint8_t>((prefix << 4) | (((t >> 30) & 0x07) << 1) | 1));
    out.push_back(static_cast<uint8_t>(t >> 22));
    out.push_back(static_cast<uint8_t>((((t >> 15) & 0x7F) << 1) | 1));
    out.push_back(static_cast<uint8_t>(t >> 7));
    out.push_back(static_cast<uint8_t>(((t & 0x7F) << 1) | 1));
}

void putPackHeader(std::vector<uint8_t>& out, int64_t scr) {
    const uint8_t start[4] = {0, 0, 1, 0xBA};
    out.insert(out.end(), start, start + 4);
    out.push_back(static_cast<uint8_t>(0x44 | (((scr >> 30) & 0x07) << 3) | ((scr >> 28) & 0x03)));
    out.push_back(static_cast<uint8_t>(scr >> 20));
    out.push_back(static_cast<uint8_t>((((scr >> 15) & 0x1F) << 3) | 0x04 | ((scr >> 13) & 0x03)));
    out.push_back(static_cast<uint8_t>(scr >> 5));
    out.push_back(static_cast<uint8_t>(((scr & 0x1F) << 3) | 0x04));
    out.push_back(0x01);  // SCR extension 0, marker
    const uint32_t muxRate = 25200;  // in 50 bytes/s
    out.push_back(static_cast<uint8_t>(muxRate >> 14));
    out.push_back(static_cast<uint8_t>(muxRate >> 6));
    out.push_back(static_cast<uint8_t>(((muxRate & 0x3F) << 2) | 0x03));
    out.push_back(0xF8);  // no stuffing
}

void putPes(std::vector<uint8_t>& out, uint8_t id, const uint8_t* payload, size_t length, int64_t pts) {
    const size_t headerData = pts >= 0 ? 5 : 0;
    const uint8_t start[4] = {0, 0, 1, id};
    out.insert(out.end(), start, start + 4);
    // The length counts what follows it: two flag bytes, the header size byte, the timestamp and
    // the payload. It has 16 bits, so a payload with a PTS may hold at most 65527 bytes.
    put16(out, 3 + headerData + length);
    out.push_back(0x81);
    out.push_back(pts >= 0 ? 0x80 : 0x00);
    out.push_back(static_cast<uint8_t>(headerData));
    if (pts >= 0) putTimestamp(out, 0x2, pts);
    out.insert(out.end(), payload, payload + length);
}

void putLe32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> wrapVideoInPss(const std::vector<uint8_t>& video, const PssOptions& options) {
    std::vector<uint8_t> out;
    int64_t scr = 0;

    // The audio header: a sub-stream word, "SShd", its size, then the type.
    std::vector<uint8_t> header;
    putLe32(header, 0);
    header.insert(header.end(), {'S', 'S', 'h', 'd'});
    // Counts the six words after it, 6 * 4 = 24; adding a field means raising it.
    putLe32(header, 24);
    putLe32(header, options.audioType);
    putLe32(header, 48000);
    putLe32(header, 2);
    putLe32(header, 512);
    putLe32(header, 0);
    putLe32(header, 0);
    putPackHeader(out, scr);
    putPes(out, 0xBD, header.data(), header.size(), 3600);

    size_t audioLeft = options.audioBodyPackets;
    const std::vector<Unit> units = pictureUnits(video, options.picturesPerSecond);
    for (const Unit& unit : units) {
        // The step must not be zero or the loop never ends. A 5000-byte unit with a step of 2000
        // gives packets of 2000, 2000 and 1000, and only the first carries the PTS.
        for (size_t at = unit.begin; at < unit.end; at += options.videoPayloadBytes) {
            const size_t length = std::min(options.videoPayloadBytes, unit.end - at);
            scr += 300;
            putPackHeader(out, scr);
            const int64_t pts = options.withPts && at == unit.begin ? unit.pts : -1;
            putPes(out, 0xE0, video.data() + at, length, pts);
        }
        // At most one audio body follows each unit, so a video with fewer pictures than
        // audioBodyPackets gets fewer bodies.
        if (audioLeft > 0) {
            --audioLeft;
            std::vector<uint8_t> body;
            putLe32(body, 0);
            body.insert(body.end(), {'S', 'S', 'b', 'd'});
            putLe32(body, 512);
            body.resize(body.size() + 512, 0);
            putPackHeader(out, scr);
            putPes(out, 0xBD, body.data(), body.size(), -1);
        }
    }
    const uint8_t end[4] = {0, 0, 1, 0xB9};
    out.insert(out.end(), end, end + 4);
    return out;
}

}  // namespace demo

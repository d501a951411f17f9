/*
 * Runs PSS program streams through the demultiplexer and checks what comes out on each side: video
 * goes to the decoder's pictures, audio becomes callback events for registered streams. Bytes are
 * first copied into a guest buffer, because events give payloads by guest address. Packets may be
 * split anywhere between calls, so the state keeps unfinished bytes together with their addresses
 * until the rest arrives. Further tests cover PES header parsing and the ways in which a stream
 * ends and starts again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "demo/pss_writer.h"
#include "movies/film_state.h"
#include "movies/mpeg_decoder.h"
#include "movies/pss_demux.h"
#include "tests/movies/film_reference.h"
#include "tests/support/film_fixture.h"

namespace {

using namespace ps2_stubs;

constexpr uint32_t kHandle = 0x200000;
constexpr uint32_t kBuffer = 0x400000;

// The events vector collects across all demux() calls of a test and is not cleared by
// resetMpegState, so counts of events are totals.
class PssDemuxTest : public vektest::FilmStateTest {
protected:
    std::vector<uint8_t> rdram = std::vector<uint8_t>(0x2000000, 0);
    std::vector<MpegStreamCallbackEvent> events;

    // Copies the bytes to the guest buffer and demultiplexes them in the splits given.
    void demux(const std::vector<uint8_t>& bytes, const std::vector<size_t>& splits) {
        std::memcpy(rdram.data() + kBuffer, bytes.data(), bytes.size());
        // demux() and registerStream() take the lock themselves, so a test must not hold it when
        // it calls them.
        std::lock_guard<std::mutex> lock(mpegStateLock());
        size_t at = 0;
        for (size_t i = 0; at < bytes.size(); ++i) {
            // Once the listed splits are used up, the rest goes in one call. An empty list
            // therefore means a single call with everything.
            const size_t length = std::min(i < splits.size() ? splits[i] : bytes.size(), bytes.size() - at);
            // The demultiplexer takes every byte offered, even from an unfinished packet, because
            // it holds the remainder itself.
            EXPECT_EQ(demuxPssPackets(kHandle, getMpegDecoder(kHandle), rdram.data(), kBuffer + uint32_t(at),
                                      uint32_t(length), events),
                      length);
            at += length;
        }
    }
    void registerStream(uint32_t kind, uint32_t function) {
        std::lock_guard<std::mutex> lock(mpegStateLock());
        MpegRegisteredCallback registration;
        registration.type = int32_t(kind);
        registration.function = function;
        registration.stream = true;
        addCallbackRegistration(kHandle, registration);
    }
    // Returns a reference into the shared module, so the caller holds the lock while it reads.
    MpegDecoderState& state() { return getMpegDecoder(kHandle); }
};

// Builds a packet with its 16-bit length, high byte first. The length counts only the body, which
// must therefore stay below 65536 bytes.
std::vector<uint8_t> packet(uint8_t id, std::vector<uint8_t> body) {
    const uint8_t head[] = {0, 0, 1, id, uint8_t(body.size() >> 8), uint8_t(body.size())};
    std::vector<uint8_t> out(sizeof head + body.size());
    std::copy(std::begin(head), std::end(head), out.begin());
    std::copy(body.begin(), body.end(), out.begin() + sizeof head);
    return out;
}

TEST(PesHeader, BothSystemsForms) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t length;
        int64_t pts, dts;
    };
    // PTS 0x1_2345_6789 in the 5-byte form: 0010 001 1 / 0x91 / 0xA2|1 ... built by hand below.
    const int64_t t = 0x123456789;
    // Spreads the 33 bits over five bytes in groups of 3, 15 and 15, each followed by a marker bit
    // of 1; the prefix fills the top four bits of the first byte.
    const auto stamp = [](uint8_t prefix, int64_t v) {
        return std::vector<uint8_t>{uint8_t((prefix << 4) | (((v >> 30) & 7) << 1) | 1), uint8_t(v >> 22),
                                    uint8_t((((v >> 15) & 0x7F) << 1) | 1), uint8_t(v >> 7),
                                    uint8_t(((v & 0x7F) << 1) | 1)};
    };
    // 0x81 marks the MPEG-2 form, 0xC0 announces both stamps and 10 is the length of what follows,
    // so the payload starts at 9 + 10 = 19. The 0xAB at the end is payload.
    std::vector<uint8_t> mpeg2 = {0, 0, 1, 0xE0, 0, 0, 0x81, 0xC0, 10};
    for (uint8_t b : stamp(3, t)) mpeg2.push_back(b);
    for (uint8_t b : stamp(1, t - 3003)) mpeg2.push_back(b);
    mpeg2.push_back(0xAB);
    // The MPEG-1 form has no length field. Two stuffing bytes, two buffer-size bytes and a
    // five-byte stamp after the first six bytes put the payload at 15.
    std::vector<uint8_t> mpeg1 = {0, 0, 1, 0xE0, 0, 0, 0xFF, 0xFF, 0x40, 0x00};
    for (uint8_t b : stamp(2, t)) mpeg1.push_back(b);
    mpeg1.push_back(0xAB);
    std::vector<uint8_t> mpeg1Both = {0, 0, 1, 0xC0, 0, 0};
    for (uint8_t b : stamp(3, t)) mpeg1Both.push_back(b);
    for (uint8_t b : stamp(1, 5)) mpeg1Both.push_back(b);
    // The length is the payload's offset and is held to the bytes given: the header that claims 9
    // + 40 = 49 bytes in a packet of 11 yields 11. A stamp that is absent or cut short reads as
    // -1.
    const Case cases[] = {
        {"short", {0, 0, 1, 0xE0, 0, 0}, 6, -1, -1},
        {"mpeg2 pts dts", mpeg2, 19, t, t - 3003},
        {"mpeg2 header past the packet", {0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 40, 1, 2}, 11, -1, -1},
        {"mpeg1 stuffing buffer pts", mpeg1, 15, t, -1},
        {"mpeg1 pts dts", mpeg1Both, 16, t, 5},
        {"mpeg1 no stamps", {0, 0, 1, 0xE0, 0, 0, 0x0F, 0xAB}, 7, -1, -1},
        {"mpeg1 pts cut short", {0, 0, 1, 0xE0, 0, 0, 0x21, 0, 1}, 9, -1, -1},
    };
    for (const Case& c : cases) {
        const PesHeader header = parsePesHeader(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(header.length, c.length) << c.name;
        EXPECT_EQ(header.pts, c.pts) << c.name;
        EXPECT_EQ(header.dts, c.dts) << c.name;
    }
}

TEST_F(PssDemuxTest, AWrappedFilmInAwkwardSplitsDecodesEveryPictureAndReportsItsAudio) {
    const std::vector<uint8_t>& film = vektest::testFilm(vektest::FilmSpec{});
    ASSERT_FALSE(film.empty());
    // The garbage ends in two zeros directly before the pack's own 00 00 01, so the start code has
    // to be found behind extra zeros.
    std::vector<uint8_t> pss = {0xDE, 0xAD, 0x00, 0x00};  // garbage before the first pack
    const std::vector<uint8_t> wrapped = demo::wrapVideoInPss(film);
    pss.insert(pss.end(), wrapped.begin(), wrapped.end());
    registerStream(kStreamKindPcmAudio, 0x123400);
    // Splits inside a start code, a pack header, a PES header and a payload.
    demux(pss, {5, 1, 2, 9, 13, 1, 3, 700, 2047, 1, 4095, 17});

    std::lock_guard<std::mutex> lock(mpegStateLock());
    EXPECT_TRUE(state().ended);  // the program end code
    EXPECT_EQ(state().pictures.size(), 12u);
    EXPECT_TRUE(state().pcmAudio);
    ASSERT_EQ(events.size(), 5u);  // the "SShd" header and four bodies
    for (const MpegStreamCallbackEvent& event : events) {
        EXPECT_EQ(event.kind, kStreamKindPcmAudio);
        ASSERT_EQ(event.registrations.size(), 1u);
        // The payload's address lies in the guest buffer and holds "SShd" or "SSbd" 4 bytes in.
        ASSERT_GE(event.address, kBuffer);
        // Finding the tag at the reported address shows that addresses stay right even where a
        // packet was pieced together from several calls.
        EXPECT_EQ(std::memcmp(rdram.data() + event.address + 4, "SS", 2), 0);
    }
    EXPECT_EQ(events[0].length, 36u);
    EXPECT_EQ(events[0].pts, 3600);
    EXPECT_EQ(std::memcmp(rdram.data() + events[0].address + 4, "SShd", 4), 0);
    // A packet without a stamp of its own reports -1 and does not inherit the one before.
    EXPECT_EQ(events[1].pts, -1);
    // Pictures in display order with their time stamps.
    for (size_t i = 1; i < state().pictures.size(); ++i) {
        // 3600 ticks of the 90 kHz clock are one picture at 25 a second.
        EXPECT_EQ(state().pictures[i].pts - state().pictures[i - 1].pts, 3600) << i;
    }
}

TEST_F(PssDemuxTest, PackHeaderSplitAcrossCallsIsTakenWithItsLastByte) {
    // The low three bits of 0xFA give the stuffing count, 2, so this header is 14 + 2 = 16 bytes
    // long.
    std::vector<uint8_t> pack = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0, 0x62, 0x73, 0xFA, 0xEE, 0xEE};  // 2 stuffing
    std::vector<uint8_t> bytes = pack;
    const std::vector<uint8_t> audio = packet(0xC0, {0x0F, 1, 2, 3});
    bytes.insert(bytes.end(), audio.begin(), audio.end());
    registerStream(kStreamKindAudio, 0x123400);
    // The first call stops one stuffing byte short and the second brings only that byte. If the
    // header were taken early, the leftover byte would stand in front of the audio packet.
    demux(bytes, {15, 1, audio.size()});
    ASSERT_EQ(events.size(), 1u);
    // The payload follows the 16-byte pack header, the packet's six bytes and its one-byte PES
    // header.
    EXPECT_EQ(events[0].address, kBuffer + 16 + 7);
    EXPECT_EQ(events[0].length, 3u);
}

TEST_F(PssDemuxTest, HeldBytesBetweenCalls) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t held;  // bytes kept for the next call
    };
    // A length field that promises more than has arrived keeps the whole packet: 6 + 20 bytes are
    // needed in the second case and 9 are there. In the last case 6 + 2 bytes are dropped and the
    // single 0x44 stays.
    const Case cases[] = {
        {"no start code keeps the last three", std::vector<uint8_t>(100, 0x33), 3},
        {"a PES packet not all there waits", {0, 0, 1, 0xE0, 0, 20, 0x0F, 1, 2}, 9},
        {"a skipped id not all there waits", {0, 0, 1, 0xBE, 0, 20, 0xFF}, 7},
        {"a pack header not all there waits", {0, 0, 1, 0xBA, 0x44, 0, 0}, 7},
        {"a zero-length PES waits for the next start code", {0, 0, 1, 0xE0, 0, 0, 0x0F, 1, 2, 3, 4, 5}, 12},
        {"a skipped id is dropped whole", {0, 0, 1, 0xBE, 0, 2, 0xFF, 0xFF, 0x44}, 1},
    };
    for (const Case& c : cases) {
        resetMpegState();
        demux(c.bytes, {});
        std::lock_guard<std::mutex> lock(mpegStateLock());
        EXPECT_EQ(state().pssSize(), c.held) << c.name;
        // Each held byte has its own guest address, so the two lists must shrink together;
        // pssStart marks how much of the front has already been used.
        EXPECT_EQ(state().pssAddresses.size() - state().pssStart, c.held) << c.name;
    }
}

TEST_F(PssDemuxTest, ZeroLengthPesRunsToTheNextStartCodeOrToTheEndOfTheStream) {
    registerStream(kStreamKindAudio, 0x123400);
    // The first packet's payload is the four 9s, ended by the next start code. The second has no
    // start code after it and could still grow, so it has to wait.
    std::vector<uint8_t> bytes = {0, 0, 1, 0xC0, 0, 0, 0x0F, 9, 9, 9, 9, 0, 0, 1, 0xC0, 0, 0, 0x0F, 7, 7, 7};
    demux(bytes, {});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].length, 4u);
    std::lock_guard<std::mutex> lock(mpegStateLock());
    // The last argument says that no more bytes will come, which lets the waiting packet end with
    // the data and leaves nothing held.
    parsePssBuffer(kHandle, state(), events, true);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].length, 3u);
    EXPECT_EQ(state().pssSize(), 0u);
}

// Registrations decide only which events are reported; the video is decoded with or without them.
TEST_F(PssDemuxTest, VideoWithoutARegistrationStillReachesTheDecoder) {
    const std::vector<uint8_t>& film = vektest::testFilm(vektest::FilmSpec{});
    demux(demo::wrapVideoInPss(film), {});
    std::lock_guard<std::mutex> lock(mpegStateLock());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(state().pictures.size(), 12u);
}

TEST_F(PssDemuxTest, ShortAudioPayloadKeepsTheLastHeadersType) {
    registerStream(kStreamKindPcmAudio, 0x1);
    // Both kinds are registered, so an event filed under the wrong kind would still appear and be
    // caught by the checks below.
    registerStream(kStreamKindAudio, 0x2);
    std::vector<uint8_t> header = {0x0F, 0, 0, 0, 0, 'S', 'S', 'h', 'd', 0, 0, 0, 0, 1, 0, 0, 0};
    std::vector<uint8_t> bytes = packet(0xBD, header);
    // Three payload bytes cannot hold a "SShd" tag, so the kind has to come from the header packet
    // before it.
    const std::vector<uint8_t> shortOne = packet(0xBD, {0x0F, 1, 2, 3});
    bytes.insert(bytes.end(), shortOne.begin(), shortOne.end());
    demux(bytes, {});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, kStreamKindPcmAudio);
    EXPECT_EQ(events[1].kind, kStreamKindPcmAudio);
}

TEST_F(PssDemuxTest, StreamEndsWhenEveryDeliveredByteIsConsumedOrAtStop) {
    struct Case {
        const char* name;
        uint64_t delivered;
        bool reported;
        bool stop;
        bool ended;
    };
    const Case cases[] = {
        {"end reported, all consumed", 10, true, false, true},
        {"end reported, bytes left", 11, true, false, false},
        {"end not reported", 10, false, false, false},
        {"the stream stopped", 1000, false, true, true},
    };
    for (const Case& c : cases) {
        resetMpegState();
        onCdStreamStart(nullptr);
        onCdStreamRead(uint32_t(c.delivered), c.reported);
        // The packet is 6 + 4 = 10 bytes, the same number that is counted as consumed below.
        demux({0, 0, 1, 0xC0, 0, 4, 0x0F, 1, 2, 3}, {});
        bool endedSomething = false;
        {
            std::lock_guard<std::mutex> lock(mpegStateLock());
            MpegModuleState& module = mpegModule();
            // The count of consumed bytes is raised here by hand, and the end is tested as a
            // caller of the demultiplexer would. With 11 delivered and 10 consumed the stream
            // stays open; with 10 it ends, but only if the end was reported.
            module.bytesConsumed += 10;
            if (module.streamEndReported && module.bytesConsumed >= module.bytesDelivered) endAllStreams(endedSomething);
        }
        // Called after the block above has released the lock. In this case 1000 bytes were
        // delivered and only 10 consumed, yet the stream ends all the same.
        if (c.stop) onCdStreamData(nullptr);
        std::lock_guard<std::mutex> lock(mpegStateLock());
        EXPECT_EQ(state().ended, c.ended) << c.name;
        EXPECT_EQ(mpegModule().allStreamsEnded, c.ended) << c.name;
    }
}

TEST_F(PssDemuxTest, AnEndedHandleIgnoresItsGenerationAndTakesDataAgainAfterTheNextStart) {
    onCdStreamStart(nullptr);
    // The program end code ends the handle in the generation of the first start, so the audio
    // packet sent next is dropped without being held.
    demux({0, 0, 1, 0xB9}, {});
    demux({0, 0, 1, 0xC0, 0, 4, 0x0F, 1, 2, 3}, {});
    {
        std::lock_guard<std::mutex> lock(mpegStateLock());
        EXPECT_TRUE(state().ended);
        EXPECT_EQ(state().pssSize(), 0u);
    }
    onCdStreamStart(nullptr);
    // The second start moves the generation to 2, and data of a newer generation opens the handle
    // again. The packet needs 46 bytes, so its 7 are held, which proves that they were taken in.
    demux({0, 0, 1, 0xC0, 0, 40, 0x0F}, {});
    std::lock_guard<std::mutex> lock(mpegStateLock());
    EXPECT_FALSE(state().ended);
    EXPECT_EQ(state().generation, 2u);
    EXPECT_EQ(state().pssSize(), 7u);
}

}  // namespace

/*
 * Turns an MPEG-2 video bitstream that arrives in pieces of any size into RGBA pictures queued on
 * the decoder state. feedBitstream first refreshes the picture duration from recent sequence
 * headers, then holds bytes back until a usable header gives the decoder a starting point. From
 * there the parser cuts the bytes into packets, each packet goes to FFmpeg's decoder, and the
 * frames that come out are scaled into the queue. A failure along this path discards the codec and
 * returns the state to waiting for a header. Once the stream is marked ended, what the parser and
 * decoder still hold is drained.
 */
#include "movies/mpeg_decoder.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace ps2_stubs {

namespace {

// Applies to each counter passed to limitedLine separately, so one kind of failure cannot use up
// the lines of another.
constexpr uint32_t kLineLimit = 32;
// Bytes the parser may gather without making a packet; an MPEG-2 picture
// is at most its VBV buffer (under 1.2 MB even at high level).
constexpr size_t kGatheredBytesLimit = kHeldBitstreamBytes;

// Kept as a fraction so that mpegFrameDuration rounds once, at the end. Code 4 gives 60060000 /
// 30030000 = exactly 2 vblanks, code 3 gives 60000 / 25025 = about 2.398.
struct RateFraction {
    uint64_t n;
    uint64_t d;
};
// Vblanks per picture as N / D for frame_rate_code 1..8.
constexpr RateFraction kRates[8] = {
    {60060000, 24024000}, {60000, 24024}, {60000, 25025}, {60060000, 30030000},
    {60000, 30030},       {60000, 50050}, {60060000, 60060000}, {60000, 60060},
};

std::string ffmpegErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, text, sizeof(text)) < 0 || text[0] == '\0') return "unknown FFmpeg error";
    return text;
}

// The newline is joined on first so that the line goes out in a single fwrite and output from
// another thread does not land between the two.
void printLine(const std::string& line) {
    const std::string whole = line + "\n";
    std::fwrite(whole.data(), 1, whole.size(), stderr);
}

// The first test stops the counter at the limit, so it can never wrap round and start printing
// again. At 31 it becomes 32 and the line prints; at 32 it stays and the answer is false.
bool limitedLine(uint32_t& counter) { return counter < kLineLimit && ++counter <= kLineLimit; }

bool isStartCode(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 1; }

// Offset of the first 00 00 01 <id> at or after from, or size.
size_t findStartCode(const uint8_t* data, size_t size, size_t from, uint8_t id) {
    size_t at = from;
    // Four bytes must remain because the id is read too. For 47 00 00 01 B3 the third byte at
    // offset 0 is 0, so the search moves one byte and matches at offset 1.
    while (at + 4 <= size) {
        const uint8_t third = data[at + 2];
        // A byte above 1 here rules out start codes at at, at + 1 and at + 2.
        if (third > 1) {
            at += 3;
            continue;
        }
        if (third == 1 && data[at] == 0 && data[at + 1] == 0 && data[at + 3] == id) return at;
        ++at;
    }
    return size;
}

// The last sequence header with a frame rate in data[from, size), or size.
size_t lastRateHeader(const uint8_t* data, size_t size, size_t from) {
    size_t last = size;
    for (size_t at = findStartCode(data, size, from, 0xB3); at < size; at = findStartCode(data, size, at + 1, 0xB3)) {
        // The rate byte has not arrived yet. updateHeaderWindow starts its next search 7 bytes
        // back, so this header is met again once it is complete.
        if (at + 8 > size) break;
        const uint32_t code = data[at + 7] & 0x0F;
        if (code >= 1 && code <= 8) last = at;
    }
    return last;
}

// Vblanks per picture of the sequence header at data[header], with its
// extension when one follows before the next sequence header.
uint64_t frameRateAt(const uint8_t* data, size_t size, size_t header) {
    // Needs header + 8 <= size, which lastRateHeader has checked for the offsets it returns.
    const uint32_t code = data[header + 7] & 0x0F;
    uint64_t duration = mpegFrameDuration(code, 0, 0);
    for (size_t at = header + 8; at + 10 <= size; ++at) {
        if (!isStartCode(data + at)) continue;
        const uint8_t id = data[at + 3];
        if (id == 0xB3) break;
        // B5 starts an extension and a high nibble of 1 marks the sequence extension; other
        // extensions are passed over. Its last byte carries the two rate modifiers: 0x21 gives
        // extN = 1 and extD = 1, which cancel out.
        if (id == 0xB5 && (data[at + 4] >> 4) == 1) {
            const uint8_t ext = data[at + 9];
            duration = mpegFrameDuration(code, (ext >> 5) & 0x3, ext & 0x1F);
            break;
        }
    }
    return duration != 0 ? duration : 2 * kFixedOne;
}

// Offset of the first sequence header with a size and a frame rate, or size.
size_t findUsableSequenceHeader(const uint8_t* data, size_t size) {
    for (size_t at = findStartCode(data, size, 0, 0xB3); at < size; at = findStartCode(data, size, at + 1, 0xB3)) {
        if (at + 8 > size) return size;
        // Width and height are 12 bits each and share the middle byte. Bytes 28 01 C0 give 0x280 =
        // 640 and 0x1C0 = 448.
        const uint32_t width = (uint32_t{data[at + 4]} << 4) | (data[at + 5] >> 4);
        const uint32_t height = ((uint32_t{data[at + 5]} & 0x0F) << 8) | data[at + 6];
        const uint32_t code = data[at + 7] & 0x0F;
        if (width != 0 && height != 0 && code >= 1 && code <= 8) return at;
    }
    return size;
}

void updateHeaderWindow(MpegDecoderState& state, const uint8_t* bytes, size_t length) {
    std::vector<uint8_t>& window = state.headerWindow;
    // The new bytes are searched together with the window before it is cut
    // to its last 4,096 bytes, so a header early in one large feed counts.
    // Only the new bytes (and the 7 before them, for a header split across
    // feeds) can hold a later header than the one already found.
    const size_t old = window.size();
    window.insert(window.end(), bytes, bytes + length);
    const size_t from = old > 7 ? old - 7 : 0;
    const size_t found = lastRateHeader(window.data(), window.size(), from);
    if (found < window.size()) state.headerWindowLast = found;
    // Worked out again on each feed while the header is in the window, because its extension may
    // arrive later than the header itself. SIZE_MAX means no header is in the window.
    if (state.headerWindowLast != SIZE_MAX) {
        state.vblanksPerPicture = frameRateAt(window.data(), window.size(), state.headerWindowLast);
    }
    if (window.size() > kHeaderWindowBytes) {
        const size_t cut = window.size() - kHeaderWindowBytes;
        window.erase(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(cut));
        if (state.headerWindowLast != SIZE_MAX) {
            // Offsets move down with the cut: with cut = 1000, a header at 1500 is now at 500,
            // while one at 800 is gone. The duration taken from a lost header stays in force until
            // another is found.
            state.headerWindowLast = state.headerWindowLast >= cut ? state.headerWindowLast - cut : SIZE_MAX;
        }
    }
}

// On failure, whatever was already allocated stays in codec; feedBitstream then drops the whole
// context.
bool openCodec(MpegFfmpegContext& codec) {
    static std::once_flag logLevelOnce;
    // The log level is global to FFmpeg, so it is set once and not for each decoder.
    std::call_once(logLevelOnce, [] { av_log_set_level(AV_LOG_ERROR); });
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    if (decoder == nullptr) {
        printLine("[MPEG] FFmpeg MPEG-2 decoder not found.");
        return false;
    }
    codec.parser = av_parser_init(AV_CODEC_ID_MPEG2VIDEO);
    if (codec.parser == nullptr) {
        printLine("[MPEG] FFmpeg MPEG-video parser not found.");
        return false;
    }
    codec.codec = avcodec_alloc_context3(decoder);
    codec.frame = av_frame_alloc();
    codec.packet = av_packet_alloc();
    if (codec.codec == nullptr || codec.frame == nullptr || codec.packet == nullptr) {
        printLine("[MPEG] failed to allocate FFmpeg decoder state.");
        return false;
    }
    // With frame threading FFmpeg would hold back extra pictures, about one per additional thread.
    codec.codec->thread_count = 1;
    codec.codec->pkt_timebase = AVRational{1, 90000};
    codec.codec->skip_frame = AVDISCARD_NONE;
    codec.codec->err_recognition = 0;
    const int opened = avcodec_open2(codec.codec, decoder, nullptr);
    if (opened < 0) {
        printLine("[MPEG] failed to open MPEG decoder: " + ffmpegErrorText(opened));
        return false;
    }
    codec.opened = true;
    return true;
}

// Parses the bytes into packets and decodes them; false on any failure.
bool parseAndDecode(MpegDecoderState& state, const uint8_t* bytes, size_t length, int64_t pts, int64_t dts) {
    MpegFfmpegContext& codec = *state.codec;
    // FFmpeg's bit readers may run past the end of their input, so the bytes are copied into a
    // buffer with the zeroed padding it requires.
    codec.input.resize(length + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(codec.input.data(), bytes, length);
    std::memset(codec.input.data() + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    bytes = codec.input.data();
    // A negative time means unknown here, which FFmpeg expresses as AV_NOPTS_VALUE.
    int64_t chunkPts = pts >= 0 ? pts : AV_NOPTS_VALUE;
    int64_t chunkDts = dts >= 0 ? dts : AV_NOPTS_VALUE;
    size_t offset = 0;
    while (offset < length) {
        const int chunk = static_cast<int>(std::min<size_t>(length - offset, INT_MAX));
        uint8_t* packet = nullptr;
        int packetSize = 0;
        const int used = av_parser_parse2(codec.parser, codec.codec, &packet, &packetSize, bytes + offset, chunk,
                                          chunkPts, chunkDts, 0);
        if (used < 0) {
            printLine("[MPEG] parser failed: " + ffmpegErrorText(used));
            return false;
        }
        // The times belong to the first bytes the parser accepts. Passing them again would stamp
        // later pictures of the same feed with the same time.
        if (used > 0) chunkPts = chunkDts = AV_NOPTS_VALUE;
        offset += static_cast<size_t>(used);
        if (packetSize > 0) {
            codec.gathered = 0;
        } else if ((codec.gathered += static_cast<size_t>(used)) > kGatheredBytesLimit) {
            // No packet in this many bytes: no picture is this long, so what
            // the parser gathers (it keeps everything up to the next start
            // code) is not video. A fresh parser lets it go.
            av_parser_close(codec.parser);
            // Reached only without a packet, so the packet test below is skipped and parsing goes
            // on with the next unread bytes.
            codec.parser = av_parser_init(AV_CODEC_ID_MPEG2VIDEO);
            codec.gathered = 0;
            if (codec.parser == nullptr) return false;
        }
        // The packet may point into the parser's own buffer, so it is handed on, and copied,
        // before the next parse call.
        if (packetSize > 0 && !mpegPacketToPictures(codec, packet, static_cast<size_t>(packetSize), state.pictures,
                                                    codec.parser->pts, codec.parser->dts)) {
            return false;
        }
        // A packet with no bytes used is still progress, since earlier bytes can complete it. With
        // neither, the loop would never end.
        if (used == 0 && packetSize == 0) break;
    }
    return true;
}

}  // namespace

// A rate is multiplied by (extN + 1) / (extD + 1), so the duration is multiplied by the inverse:
// code 4 with extN = 1 and extD = 0 goes from 2 vblanks to 1. The result is in units of kFixedOne,
// and 0 reports a code outside 1..8.
uint64_t mpegFrameDuration(uint32_t frameRateCode, uint32_t extN, uint32_t extD) {
    if (frameRateCode < 1 || frameRateCode > 8) return 0;
    const RateFraction rate = kRates[frameRateCode - 1];
    const unsigned __int128 c = static_cast<unsigned __int128>(rate.d) * (extN + 1);
    // Adding half the divisor rounds to nearest, and 128 bits keep the product from overflowing
    // before the division.
    const unsigned __int128 numerator = static_cast<unsigned __int128>(rate.n) * (extD + 1) * kFixedOne + c / 2;
    const uint64_t value = static_cast<uint64_t>(numerator / c);
    // A picture lasts at least one vblank: code 8 works out at 60000 / 60060, just under 1, and is
    // raised to it.
    return std::max(value, kFixedOne);
}

void feedBitstream(MpegDecoderState& state, const uint8_t* bytes, size_t length, int64_t pts, int64_t dts) {
    if (bytes == nullptr || length == 0) return;
    updateHeaderWindow(state, bytes, length);

    const uint8_t* decode = bytes;
    size_t decodeLength = length;
    if (state.awaitingSequenceHeader) {
        std::vector<uint8_t>& held = state.bitstream;
        // The bytes held before had no usable header that ends inside them:
        // only the new bytes, and the 7 before them for a header split
        // across feeds, are searched, so many small feeds cost one pass.
        size_t searchFrom = held.size() > 7 ? held.size() - 7 : 0;
        held.insert(held.end(), bytes, bytes + length);
        if (held.size() > kHeldBitstreamBytes) {
            // The last 3 bytes may be the start of a start code that the next feed completes. The
            // old search offset no longer fits the shortened buffer, and the size test below then
            // waits for more.
            held.erase(held.begin(), held.end() - 3);
            searchFrom = 0;
        }
        if (held.size() < 8) return;
        const size_t found = findUsableSequenceHeader(held.data() + searchFrom, held.size() - searchFrom);
        if (found == held.size() - searchFrom) return;
        const size_t header = searchFrom + found;
        // Decoding has to begin at the header, so everything before it goes.
        held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(header));
        if (state.vblanksPerPicture == 0) state.vblanksPerPicture = 2 * kFixedOne;
        // The new sequence starts with fresh timing, a fresh decoder and an empty queue, so
        // neither old reference pictures nor undelivered ones mix with it.
        state.nextDue = state.endTime = state.firstPts = -1;
        state.ptsBase = 0;
        state.awaitingSequenceHeader = false;
        state.codec.reset();
        state.pictures.clear();
        // decode now points into state.bitstream, which must not change until parseAndDecode has
        // returned; it is cleared only after that.
        decode = held.data();
        decodeLength = held.size();
    }

    // B7 is the sequence end code.
    if (findStartCode(decode, decodeLength, 0, 0xB7) < decodeLength) {
        state.generation = mpegModule().streamGeneration;
    }

    if (!state.codec) state.codec = std::make_unique<MpegFfmpegContext>();
    const bool fed = (state.codec->opened || openCodec(*state.codec)) &&
                     parseAndDecode(state, decode, decodeLength, pts, dts);
    if (!fed) {
        // Pictures already queued survive this; they are cleared when the next usable header is
        // found.
        state.codec.reset();
        state.awaitingSequenceHeader = true;
        state.bitstream.clear();
        return;
    }
    state.bitstream.clear();
    if (state.ended && state.codec) decodePendingPictures(*state.codec, state.pictures);
}

// A packet the decoder rejects is logged and dropped with true, so damaged data does not cost the
// whole decoder. False is left for a failed allocation or a failed conversion, and makes
// feedBitstream start over.
bool mpegPacketToPictures(MpegFfmpegContext& codec, const uint8_t* data, size_t length,
                          std::deque<MpegPicture>& pictures, int64_t pts, int64_t dts) {
    AVPacket* packet = codec.packet;
    av_packet_unref(packet);
    const int made = av_new_packet(packet, static_cast<int>(length));
    if (made < 0) {
        printLine("[MPEG] failed to allocate packet: " + ffmpegErrorText(made));
        return false;
    }
    std::memcpy(packet->data, data, length);
    packet->pts = pts;
    packet->dts = dts;
    int sent = avcodec_send_packet(codec.codec, packet);
    if (sent == AVERROR(EAGAIN)) {
        // Output is waiting: take it, then the packet goes once more.
        if (!convertPicture(codec, pictures)) {
            av_packet_unref(packet);
            return false;
        }
        sent = avcodec_send_packet(codec.codec, packet);
    }
    // The decoder keeps its own reference to the data it accepted, so this one can go.
    av_packet_unref(packet);
    if (sent >= 0 || sent == AVERROR(EAGAIN)) return convertPicture(codec, pictures);
    MpegModuleState& module = mpegModule();
    if (limitedLine(module.rejectedPacketLines)) {
        printLine("[MPEG] decoder rejected packet, dropping: " + ffmpegErrorText(sent));
    }
    return true;
}

// Takes frames until the decoder wants more input or is finished, since one packet can release
// none or several. Receive errors count as dropped data and return true; a bad frame size or a
// failing scaler returns false.
bool convertPicture(MpegFfmpegContext& codec, std::deque<MpegPicture>& pictures) {
    AVFrame* frame = codec.frame;
    for (;;) {
        const int received = avcodec_receive_frame(codec.codec, frame);
        if (received == AVERROR_EOF || received == AVERROR(EAGAIN)) return true;
        if (received < 0) {
            MpegModuleState& module = mpegModule();
            if (limitedLine(module.receiveFailedLines)) {
                printLine("[MPEG] decoder receive failed, dropping: " + ffmpegErrorText(received));
            }
            return true;
        }
        const int width = frame->width;
        const int height = frame->height;
        if (width <= 0 || height <= 0 || frame->format < 0) {
            av_frame_unref(frame);
            return false;
        }
        // The scaler is kept between pictures and rebuilt only when the size or pixel format
        // changes.
        if (codec.scaler == nullptr || codec.scalerWidth != width || codec.scalerHeight != height ||
            codec.scalerFormat != frame->format) {
            if (codec.scaler != nullptr) sws_freeContext(codec.scaler);
            codec.scaler = sws_getContext(width, height, static_cast<AVPixelFormat>(frame->format), width, height,
                                          AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            codec.scalerWidth = codec.scaler != nullptr ? width : 0;
            codec.scalerHeight = codec.scaler != nullptr ? height : 0;
            codec.scalerFormat = codec.scaler != nullptr ? frame->format : -1;
            if (codec.scaler == nullptr) {
                printLine("[MPEG] failed to create FFmpeg scaler.");
                av_frame_unref(frame);
                return false;
            }
        }
        MpegPicture picture;
        picture.width = width;
        picture.height = height;
        const size_t rowBytes = static_cast<size_t>(width) * 4;
        // The scaler (or the row copy below) writes every byte of the picture.
        picture.pixels = takePictureBuffer(rowBytes * static_cast<size_t>(height));
        // The scaler writes whole blocks of 8 pixels (and more) per row: a width
        // that is no multiple of 16 goes through a padded, aligned row buffer.
        const bool tight = width % 16 == 0;
        // Width 720 writes straight into the picture with rows of 2880 bytes. Width 724 has rows
        // of 2896 bytes, rounded up to 2944 plus 64 spare, so a stride of 3008.
        const size_t stride = tight ? rowBytes : (rowBytes + 63) / 64 * 64 + 64;
        uint8_t* target = picture.pixels.data();
        if (!tight) {
            codec.scratch.resize(stride * static_cast<size_t>(height + 1) + 64);
            const uintptr_t base = reinterpret_cast<uintptr_t>(codec.scratch.data());
            // Moves up to the next 64-byte boundary: a base 16 past one moves by 48, an aligned
            // base by 0. The extra 64 bytes in the resize make room for this.
            target = codec.scratch.data() + ((64 - base % 64) % 64);
        }
        uint8_t* planes[4] = {target, nullptr, nullptr, nullptr};
        const int strides[4] = {static_cast<int>(stride), 0, 0, 0};
        const int rows = sws_scale(codec.scaler, frame->data, frame->linesize, 0, height, planes, strides);
        if (rows <= 0) {
            printLine("[MPEG] FFmpeg scaler produced no rows.");
            av_frame_unref(frame);
            return false;
        }
        if (!tight) {
            for (int y = 0; y < height; ++y) {
                std::memcpy(picture.pixels.data() + rowBytes * y, target + stride * y, rowBytes);
            }
        }
        picture.repeat = std::max(frame->repeat_pict, 0);
        // -1 again stands for an unknown time.
        picture.pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : -1;
        pictures.push_back(std::move(picture));
        av_frame_unref(frame);
    }
}

// Drains in two stages. Empty input makes the parser release the last picture, which it held while
// waiting for the next start code; a null packet then makes the decoder give up the pictures it
// kept for reordering.
void decodePendingPictures(MpegFfmpegContext& codec, std::deque<MpegPicture>& pictures) {
    if (!codec.opened || codec.drained) return;
    uint8_t* packet = nullptr;
    int packetSize = 0;
    av_parser_parse2(codec.parser, codec.codec, &packet, &packetSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (packetSize > 0 && !mpegPacketToPictures(codec, packet, static_cast<size_t>(packetSize), pictures,
                                                codec.parser->pts, codec.parser->dts)) {
        return;
    }
    const int sent = avcodec_send_packet(codec.codec, nullptr);
    if (sent >= 0 || sent == AVERROR_EOF) {
        convertPicture(codec, pictures);
        // After a flush the decoder takes no more packets, so a second call must not repeat it. A
        // failure before this point leaves the flag unset.
        codec.drained = true;
        return;
    }
    printLine("[MPEG] decoder flush failed: " + ffmpegErrorText(sent));
}

}  // namespace ps2_stubs

// Film decoding: a 640x448 MPEG-2 clip at 30 pictures a second fed to the
// film state (parser, decoder, RGBA conversion, queued pictures) beside the
// plain pipeline of the same clip (libavcodec's parser and decoder, then
// libswscale's bilinear conversion into one aligned buffer). Items are
// pictures; real time is 30 of them a second.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "movies/mpeg_decoder.h"
#include "movies/mpeg_state.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr size_t kFeedBytes = 2048;  // one disc sector's worth per feed, as films arrive

// Makes the clip once, on the first call, and shares it between both benchmarks. The bytes are
// read into memory before the temporary directory goes out of scope. If the command fails the
// vector stays empty, which the callers must check.
const std::vector<uint8_t>& benchClip() {
    static const std::vector<uint8_t> clip = [] {
        vektest::TempDir dir;
        const std::string out = (dir / "clip.m2v").string();
        // Sixty pictures at 30 a second are two seconds of film. Up to two B pictures in a row
        // make the decoding order differ from the display order, so a decoder has to hold pictures
        // back.
        const std::string command =
            "ffmpeg -loglevel error -nostdin -y -f lavfi -i testsrc2=size=640x448:rate=30 -frames:v 60 "
            "-c:v mpeg2video -b:v 4M -g 15 -bf 2 -f mpeg2video " + out;
        std::vector<uint8_t> bytes;
        if (std::system(command.c_str()) == 0) {
            std::ifstream file(out, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
        return bytes;
    }();
    return clip;
}

void BM_FilmStateDecodeAndConvert(benchmark::State& state) {
    const std::vector<uint8_t>& clip = benchClip();
    if (clip.empty()) return state.SkipWithError("ffmpeg could not make the clip");
    size_t pictures = 0;
    for (auto _ : state) {
        // Taken anew in each iteration and held while the decoder state is built, fed and
        // destroyed.
        std::lock_guard<std::mutex> lock(ps2_stubs::mpegStateLock());
        ps2_stubs::MpegDecoderState decoder;
        for (size_t at = 0; at < clip.size(); at += kFeedBytes) {
            // The last feed may be short: 5,000 bytes would go in as 2,048, 2,048 and 904.
            ps2_stubs::feedBitstream(decoder, clip.data() + at, std::min(kFeedBytes, clip.size() - at), -1, -1);
            // Counted before the queue is cleared, so no picture is counted twice and the queue
            // doesn't grow with the clip.
            pictures += decoder.pictures.size();
            decoder.pictures.clear();  // taken by the game as they come
        }
        // Pictures that come out only after the last feed are added here; the loop above has
        // already counted and cleared the earlier ones.
        ps2_stubs::decodePendingPictures(*decoder.codec, decoder.pictures);
        pictures += decoder.pictures.size();
    }
    state.SetItemsProcessed(static_cast<int64_t>(pictures));
}
BENCHMARK(BM_FilmStateDecodeAndConvert)->Unit(benchmark::kMillisecond);

// Converts the pixel format at an unchanged size. The cached context is reused while the
// parameters stay the same and replaced otherwise, so the pointer is passed by reference and the
// caller frees whichever context it ends up with.
void convert(SwsContext*& scaler, AVFrame* frame, uint8_t* const planes[4], const int strides[4]) {
    scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                  frame->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
}

void BM_PlainDecodeAndConvertReference(benchmark::State& state) {
    const std::vector<uint8_t>& clip = benchClip();
    if (clip.empty()) return state.SkipWithError("ffmpeg could not make the clip");
    uint8_t* planes[4];
    int strides[4];
    // One 64-byte-aligned buffer serves every picture, each overwriting the one before. It is a
    // single allocation, released through planes[0] after the loop.
    av_image_alloc(planes, strides, 640, 448, AV_PIX_FMT_RGBA, 64);
    size_t pictures = 0;
    for (auto _ : state) {
        const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
        AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_MPEG2VIDEO);
        AVCodecContext* codec = avcodec_alloc_context3(decoder);
        // Keeps libavcodec's decoding on one thread, so the reference doesn't gain speed from
        // spare cores.
        codec->thread_count = 1;
        avcodec_open2(codec, decoder, nullptr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        SwsContext* scaler = nullptr;
        // Takes pictures until the decoder reports that it needs more input or has ended; one
        // packet may yield none or several.
        const auto drain = [&] {
            while (avcodec_receive_frame(codec, frame) == 0) {
                convert(scaler, frame, planes, strides);
                ++pictures;
                av_frame_unref(frame);
            }
        };
        for (size_t at = 0; at < clip.size();) {
            const int used = av_parser_parse2(parser, codec, &packet->data, &packet->size, clip.data() + at,
                                              int(std::min(kFeedBytes, clip.size() - at)), AV_NOPTS_VALUE,
                                              AV_NOPTS_VALUE, 0);
            // The parser may use less than it was offered, so the position moves by what it
            // consumed. The packet size stays 0 until a whole picture has been gathered.
            at += size_t(used);
            if (packet->size > 0) {
                avcodec_send_packet(codec, packet);
                drain();
            }
        }
        // The parser recognises the end of a picture by the start of the next, so empty input is
        // needed to release the last one.
        av_parser_parse2(parser, codec, &packet->data, &packet->size, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (packet->size > 0) avcodec_send_packet(codec, packet);
        // A null packet puts the decoder into draining, which hands out the pictures still held
        // for reordering.
        avcodec_send_packet(codec, nullptr);
        drain();
        sws_freeContext(scaler);
        av_frame_free(&frame);
        // The packet only borrowed its bytes from the parser or the clip, so the pointer is
        // dropped before the packet is freed.
        packet->data = nullptr;
        packet->size = 0;
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        av_parser_close(parser);
    }
    av_freep(&planes[0]);
    state.SetItemsProcessed(static_cast<int64_t>(pictures));
}
BENCHMARK(BM_PlainDecodeAndConvertReference)->Unit(benchmark::kMillisecond);

}  // namespace

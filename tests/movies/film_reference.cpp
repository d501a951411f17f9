/*
 * Produces the reference pictures that film tests compare against, and gives those tests a clean
 * film state. The stream is written to a temporary file, demuxed and decoded by ffmpeg on one
 * thread, and each frame is converted to tightly packed RGBA. The fixture's constructor and
 * destructor reset the shared film state around each test.
 */
#include "tests/movies/film_reference.h"

#include <cstring>
#include <fstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "movies/film_pacing.h"
#include "tests/support/temp_dir.h"

namespace vektest {

namespace {

// Empties the decoder of every frame it has ready. Any nonzero result ends the loop, both "needs
// more input" and "end of stream".
void takeFrames(AVCodecContext* codec, AVFrame* frame, std::vector<ReferencePicture>& pictures) {
    while (avcodec_receive_frame(codec, frame) == 0) {
        ReferencePicture picture;
        picture.width = frame->width;
        picture.height = frame->height;
        SwsContext* scaler = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                            frame->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        uint8_t* planes[4];
        int strides[4];
        // Rows are aligned to 64 bytes, so a stride can exceed the row: 20 pixels take 80 bytes
        // but a stride of 128. That is why the rows are copied one by one below.
        av_image_alloc(planes, strides, frame->width, frame->height, AV_PIX_FMT_RGBA, 64);
        sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
        const size_t row = size_t(frame->width) * 4;
        picture.pixels.resize(row * size_t(frame->height));
        for (int y = 0; y < frame->height; ++y) std::memcpy(picture.pixels.data() + row * y, planes[0] + strides[0] * y, row);
        av_freep(&planes[0]);
        sws_freeContext(scaler);
        pictures.push_back(std::move(picture));
        av_frame_unref(frame);
    }
}

}  // namespace

std::vector<ReferencePicture> referenceDecode(const std::vector<uint8_t>& elementary) {
    TempDir dir;
    const std::string path = (dir / "film.m2v").string();
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // ffmpeg opens the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(elementary.data()),
                                                 std::streamsize(elementary.size()));
    std::vector<ReferencePicture> pictures;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return pictures;
    avformat_find_stream_info(format, nullptr);
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, format->streams[0]->codecpar);
    codec->thread_count = 1;
    avcodec_open2(codec, decoder, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    while (av_read_frame(format, packet) >= 0) {
        avcodec_send_packet(codec, packet);
        av_packet_unref(packet);
        takeFrames(codec, frame, pictures);
    }
    // A null packet starts draining. Without it the pictures the decoder still holds back for
    // reordering would be missing from the end.
    avcodec_send_packet(codec, nullptr);
    takeFrames(codec, frame, pictures);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return pictures;
}

FilmStateTest::FilmStateTest() {
    ps2_stubs::resetMpegState();
    std::lock_guard<std::mutex> lock(ps2_stubs::mpegStateLock());
    ps2_stubs::logFilmStatistics("stopped before its end");
}

FilmStateTest::~FilmStateTest() {
    {
        // The statistics call needs the lock and the reset is made without it, hence the inner
        // scope.
        std::lock_guard<std::mutex> lock(ps2_stubs::mpegStateLock());
        ps2_stubs::logFilmStatistics("stopped before its end");
    }
    ps2_stubs::resetMpegState();
    ps2_stubs::overrideFilmPacing(-1);
    // A test's manual clock is a local of its body and is already destroyed here, so the pointer
    // must not stay behind.
    ps2_stubs::setFilmClock(nullptr);
}

}  // namespace vektest

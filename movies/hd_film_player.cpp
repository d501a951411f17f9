/*
 * Plays an HD film file in step with the game's own film. runPlayer opens the file with
 * HdFilmDecoder and then calls Playback::pass until the session is stopped or a pass gives up.
 * Each pass reads the game film's time from the Session, decodes up to that time and hands the
 * newest due frame to a Surface. The surface used in the program stores frame and placement in one
 * overlay under a mutex, where overlayFrame picks them up for drawing. The window's state travels
 * the other way, through noteGameWindow.
 */
#include "movies/hd_film_player.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "platform/regular_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "platform/host_thread.h"

namespace HdFilm {
namespace {

// The limit itself counts: pictures 300 ms apart keep the HD frame up, 301 ms hides it.
constexpr int64_t kHideAfterMs = 301;
// Here the limit is still allowed: the player ends at 30001 ms without a picture, not at 30000.
constexpr int64_t kGiveUpAfterMs = 30000;
constexpr int64_t kPlacementEveryMs = 100;
// Longest sleep between two passes; a signal on the session's wake event cuts it short.
constexpr auto kPassWait = std::chrono::milliseconds(20);
// Counted over the whole file, not in a row: the 31st packet the decoder refuses ends decoding.
constexpr int kRefusedPacketLimit = 31;

void say(const std::string& name, const std::string& rest) {
    std::printf("[vek] film HD: %s %s\n", name.c_str(), rest.c_str());
    std::fflush(stdout);
}

// The format must take exactly one double; text beyond 63 characters is cut off.
std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The overlay: the game window's state from the main thread, the latest
// frame from the player.
struct Overlay {
    std::mutex mutex;
    GameWindowState window;
    Picture picture;
    Placement where;
    bool visible = false;
    // Goes up with each shown frame but not with a move or a hide, so a reader can tell whether it
    // needs the pixels again.
    uint64_t sequence = 0;
};

// Created at first use and never destroyed, because the detached player thread may still use it
// while the process exits.
Overlay& overlay() {
    static auto* o = new Overlay();
    return *o;
}

class OverlaySurface final : public Surface {
public:
    GameWindowState gameWindow() override { return HdFilm::gameWindow(); }
    // Copies the frame under the lock, so the player can go on to overwrite its own picture
    // buffer.
    void show(const Picture& picture, const Placement& where) override {
        Overlay& o = overlay();
        std::lock_guard<std::mutex> lock(o.mutex);
        o.picture = picture;
        o.where = where;
        o.visible = true;
        ++o.sequence;
    }
    // Leaves the sequence alone: the reader gets the new placement without copying the pixels
    // again.
    void place(const Placement& where) override {
        Overlay& o = overlay();
        std::lock_guard<std::mutex> lock(o.mutex);
        o.where = where;
    }
    // The frame stays stored and only its visibility is cleared, so hiding twice does no harm.
    void hide() override {
        Overlay& o = overlay();
        std::lock_guard<std::mutex> lock(o.mutex);
        o.visible = false;
    }
};

// Half the processors, at most 4: 6 give 3 threads, 8 or more give 4. Fewer than 4 give one
// thread, as does the 0 that stands for an unknown count.
int decoderThreads() {
    const unsigned processors = std::thread::hardware_concurrency();
    if (processors < 4) return 1;
    return int(std::min(processors / 2, 4u));
}

// An unset ratio, such as 0/1, counts as square pixels.
double positiveRatio(AVRational ratio) {
    if (ratio.num <= 0 || ratio.den <= 0) return 1.0;
    return double(ratio.num) / double(ratio.den);
}

}  // namespace

// Centres the picture in the largest 4:3 box the window holds. For a 1920x1080 window the box is
// 1440 wide; a 16:9 film then gets 1440x810 at x 240, y 135. When it returns false, `out` is
// untouched.
bool fitToGameWindow(const GameWindowState& window, double aspect, Placement& out) {
    if (!window.exists || window.minimised || !window.visible) return false;
    if (window.width < 16 || window.height < 16) return false;
    const double cw = window.width;
    const double ch = window.height;
    // Written as a negation so that a NaN aspect is replaced too.
    if (!(aspect > 0.0)) aspect = 1.0;
    const double boxWidth = std::min(cw, ch * 4.0 / 3.0);
    // An aspect below 4:3 would make the picture taller than the box, so the height stops at three
    // quarters of the width.
    const double boxHeight = std::min(boxWidth / aspect, boxWidth * 0.75);
    out.x = int(std::lround((cw - boxWidth) * 0.5));
    out.y = int(std::lround((ch - boxHeight) * 0.5));
    out.width = int(std::lround(boxWidth));
    out.height = int(std::lround(boxHeight));
    return true;
}

void noteGameWindow(const GameWindowState& window) {
    Overlay& o = overlay();
    std::lock_guard<std::mutex> lock(o.mutex);
    o.window = window;
}

GameWindowState gameWindow() {
    Overlay& o = overlay();
    std::lock_guard<std::mutex> lock(o.mutex);
    return o.window;
}

// The caller keeps `out` and `sequence` between calls: pixels are copied only when the sequence
// differs, while the placement is refreshed on each successful call. A caller starting at 0 gets
// the first frame, whose sequence is 1.
bool overlayFrame(Picture& out, Placement& where, uint64_t& sequence) {
    Overlay& o = overlay();
    std::lock_guard<std::mutex> lock(o.mutex);
    if (!o.visible || o.picture.pixels.empty()) return false;
    if (sequence != o.sequence) {
        out = o.picture;
        sequence = o.sequence;
    }
    where = o.where;
    return true;
}

Surface& overlaySurface() {
    static auto* surface = new OverlaySurface();
    return *surface;
}

// --- the decoder ----------------------------------------------------------------

struct HdFilmDecoder::Objects {
    // The file as opened and checked; the demuxer reads this descriptor
    // through `io`, never the path again.
    platform::RegularFile file;
    // Owned here, not by the format context; close() frees it together with its buffer.
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    // Two slots, so that the next frame can be decoded while the one on display stays available
    // for conversion.
    AVFrame* frames[2] = {nullptr, nullptr};
    SwsContext* scaler = nullptr;
    int stream = -1;
    // Seconds per tick of the stream's time stamps.
    double timeBase = 0.0;
    // The stream's start time in seconds, subtracted from each frame's time so that the film
    // counts from about 0.
    double startOffset = 0.0;
    // Set once the flush packet is sent; frames still held in the decoder can come out after this.
    bool inputEnded = false;
    bool decodingEnded = false;
    int refusedPackets = 0;
};

namespace {

constexpr int kFileBufferBytes = 64 * 1024;

// The end of the file has to be reported as AVERROR_EOF, not as 0 bytes. A read interrupted by a
// signal is tried again.
int readFile(void* opaque, uint8_t* buffer, int size) {
    const int fd = static_cast<platform::RegularFile*>(opaque)->descriptor();
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size_t(size));
        if (got > 0) return int(got);
        if (got == 0) return AVERROR_EOF;
        if (errno != EINTR) return AVERROR(errno);
    }
}

int64_t seekFile(void* opaque, int64_t offset, int whence) {
    const platform::RegularFile& file = *static_cast<platform::RegularFile*>(opaque);
    // A question about the size, not a seek: the file position must not move.
    if ((whence & AVSEEK_SIZE) != 0) return int64_t(file.size());
    // AVSEEK_FORCE is a libavformat flag that lseek does not know, so it is masked out.
    const off_t at = ::lseek(file.descriptor(), off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

}  // namespace

HdFilmDecoder::HdFilmDecoder() : objects_(std::make_unique<Objects>()) {}

HdFilmDecoder::~HdFilmDecoder() { close(); }

// Also releases what a failed open left half built, and may run twice: runPlayer calls it before
// the destructor does. The format goes before the I/O context it reads through, and the file goes
// last because that context uses its descriptor.
void HdFilmDecoder::close() {
    Objects& o = *objects_;
    if (o.scaler) sws_freeContext(o.scaler);
    o.scaler = nullptr;
    for (AVFrame*& frame : o.frames) av_frame_free(&frame);
    av_packet_free(&o.packet);
    avcodec_free_context(&o.codec);
    if (o.format) avformat_close_input(&o.format);
    if (o.io) {
        // Freed through the context, since libavformat may have replaced the buffer allocated in
        // open().
        av_freep(&o.io->buffer);
        avio_context_free(&o.io);
    }
    o.file = platform::RegularFile();
}

// On failure `reason` holds words for the "refused (...)" line, and what was already allocated
// waits for close(). On success the first frame is already decoded into slot 0 and its time is in
// `firstFrameTime`.
bool HdFilmDecoder::open(const std::string& path, std::string& reason, double& firstFrameTime) {
    Objects& o = *objects_;
    // Only a regular file: a FIFO would hold the player in its open or
    // first read until something wrote to it, a device would never end.
    std::string why;
    o.file = platform::RegularFile::open(path, &why);
    if (!o.file.isOpen()) {
        // Compares RegularFile's exact wording, so a change of those texts there changes the
        // reason given here.
        const bool notRegular = why == "it is not a regular file" || why == "it is a folder";
        reason = notRegular ? why : "the file cannot be opened as a video";
        return false;
    }
    // Must come from av_malloc, because libavformat may free or reallocate it.
    auto* buffer = static_cast<unsigned char*>(av_malloc(kFileBufferBytes));
    if (buffer != nullptr) {
        o.io = avio_alloc_context(buffer, kFileBufferBytes, 0, &o.file, &readFile, nullptr, &seekFile);
        // Without a context nothing owns the buffer yet, so close() would not find it.
        if (o.io == nullptr) av_free(buffer);
    }
    o.format = o.io != nullptr ? avformat_alloc_context() : nullptr;
    if (o.format == nullptr) {
        reason = "out of memory";
        return false;
    }
    o.format->pb = o.io;
    // Tells avformat_close_input to leave `io` alone; close() frees it afterwards.
    o.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // On failure this call frees the format context and nulls the pointer, so close() skips it.
    if (avformat_open_input(&o.format, path.c_str(), nullptr, nullptr) < 0) {
        reason = "the file cannot be opened as a video";
        return false;
    }
    if (avformat_find_stream_info(o.format, nullptr) < 0) {
        reason = "the file has no readable streams";
        return false;
    }
    o.stream = av_find_best_stream(o.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (o.stream < 0) {
        reason = "the file has no picture";
        return false;
    }
    AVStream* stream = o.format->streams[o.stream];
    const AVCodecParameters* parameters = stream->codecpar;
    const AVCodec* decoder = parameters->codec_id == AV_CODEC_ID_H264 ? avcodec_find_decoder(AV_CODEC_ID_H264) : nullptr;
    if (decoder == nullptr) {
        reason = std::string("its picture is ") + avcodec_get_name(parameters->codec_id) + ", only H.264 is supported";
        return false;
    }
    if (parameters->width < 16 || parameters->width > 4096 || parameters->height < 16 || parameters->height > 4096) {
        reason = "its picture size is not usable";
        return false;
    }
    o.codec = avcodec_alloc_context3(decoder);
    if (o.codec == nullptr || avcodec_parameters_to_context(o.codec, parameters) < 0) {
        reason = "the decoder cannot be set up";
        return false;
    }
    // Thread settings take effect only when made before avcodec_open2.
    o.codec->thread_count = decoderThreads();
    o.codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (avcodec_open2(o.codec, decoder, nullptr) < 0) {
        reason = "the decoder does not start";
        return false;
    }
    o.packet = av_packet_alloc();
    o.frames[0] = av_frame_alloc();
    o.frames[1] = av_frame_alloc();
    if (!o.packet || !o.frames[0] || !o.frames[1]) {
        reason = "out of memory";
        return false;
    }
    o.timeBase = double(stream->time_base.num) / double(stream->time_base.den);
    o.startOffset = stream->start_time == AV_NOPTS_VALUE ? 0.0 : double(stream->start_time) * o.timeBase;
    const AVRational rate = av_guess_frame_rate(o.format, stream, nullptr);
    // An unknown rate leaves the duration at its earlier value. A rate of 30000/1001 gives about
    // 0.0334 s.
    if (rate.num > 0 && rate.den > 0) frameDuration_ = double(rate.den) / double(rate.num);
    // The container's pixel shape wins over the codec's when it is set.
    const AVRational sampleAspect =
        stream->sample_aspect_ratio.num != 0 ? stream->sample_aspect_ratio : parameters->sample_aspect_ratio;
    // Display shape, not pixel count: 720x480 with 32:27 pixels gives 1.78, the same as 1920x1080
    // with square ones.
    aspect_ = double(parameters->width) * positiveRatio(sampleAspect) / double(parameters->height);
    if (!receiveFrame(0, firstFrameTime)) {
        reason = "its first picture does not decode";
        return false;
    }
    return true;
}

// Feeds packets until the decoder yields one frame, which replaces whatever the slot held. Once
// false is returned for the end of decoding, each later call returns false as well, and `seconds`
// is left as it was.
bool HdFilmDecoder::receiveFrame(int slot, double& seconds) {
    Objects& o = *objects_;
    if (o.decodingEnded || !o.codec) return false;
    AVFrame* frame = o.frames[slot & 1];
    while (true) {
        const int answer = avcodec_receive_frame(o.codec, frame);
        if (answer == 0) break;
        // EAGAIN asks for more input; any other answer, the drained end or an error, is final.
        if (answer != AVERROR(EAGAIN)) {
            o.decodingEnded = true;
            return false;
        }
        // The decoder wants input.
        if (o.inputEnded) {
            // After the flush there is nothing left to feed, so going on would loop forever.
            o.decodingEnded = true;
            return false;
        }
        if (av_read_frame(o.format, o.packet) < 0) {
            // A read error counts as the end of the file too. The null packet makes the decoder
            // give out the frames it still holds back for reordering or threading.
            avcodec_send_packet(o.codec, nullptr);
            o.inputEnded = true;
            continue;
        }
        // Packets of other streams are dropped here. A few refused packets are tolerated, so one
        // damaged spot does not end the film.
        if (o.packet->stream_index == o.stream && avcodec_send_packet(o.codec, o.packet) < 0 &&
            ++o.refusedPackets >= kRefusedPacketLimit) {
            av_packet_unref(o.packet);
            o.decodingEnded = true;
            return false;
        }
        // The packet holds a reference to its data that must be released before the next read.
        av_packet_unref(o.packet);
    }
    int64_t stamp = frame->best_effort_timestamp;
    if (stamp == AV_NOPTS_VALUE) stamp = frame->pts;
    seconds = (stamp == AV_NOPTS_VALUE ? 0.0 : double(stamp) * o.timeBase) - o.startOffset;
    return true;
}

// Scales the slot's frame to BGRA at the size asked for, held to 16 to 8192 a side. False when the
// slot holds no frame or the scaler fails.
bool HdFilmDecoder::convert(int slot, int width, int height, Picture& out) {
    Objects& o = *objects_;
    const AVFrame* frame = o.frames[slot & 1];
    if (!frame || frame->width <= 0 || frame->height <= 0) return false;
    width = std::clamp(width, 16, 8192);
    height = std::clamp(height, 16, 8192);
    // Reuses the scaler while sizes and format stay the same and otherwise frees it and makes a
    // new one, so the old pointer must be replaced by the result.
    o.scaler = sws_getCachedContext(o.scaler, frame->width, frame->height, AVPixelFormat(frame->format), width,
                                    height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (o.scaler == nullptr) return false;
    // Any colour space other than BT.709, an unspecified one included, is converted as BT.601.
    const int sourceSpace = frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    const int sourceFull = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    // Set for each frame, as a reused scaler may carry another frame's settings. The output is
    // full range; 1 << 16 is 1.0 in 16.16 fixed point, for unchanged contrast and saturation.
    sws_setColorspaceDetails(o.scaler, sws_getCoefficients(sourceSpace), sourceFull, sws_getCoefficients(sourceSpace),
                             1, 0, 1 << 16, 1 << 16);
    // Rows padded to 64 bytes, and slack after the last one: the scaler's
    // vector code may write whole blocks past a row's last pixel.
    out.width = width;
    out.height = height;
    // Rounds up to a multiple of 64: a width of 1366 needs 5464 bytes and gets 5504.
    out.stride = (width * 4 + 63) & ~63;
    out.pixels.resize(size_t(out.stride) * size_t(height) + 64);
    uint8_t* planes[4] = {out.pixels.data(), nullptr, nullptr, nullptr};
    int strides[4] = {out.stride, 0, 0, 0};
    const int rows = sws_scale(o.scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
    return rows == height;
}

std::string HdFilmDecoder::description() const {
    const Objects& o = *objects_;
    char text[160];
    std::snprintf(text, sizeof text, "%dx%d, %.2f frames/s, %s", o.codec ? o.codec->width : 0,
                  o.codec ? o.codec->height : 0, 1.0 / frameDuration_,
                  o.codec ? avcodec_get_name(o.codec->codec_id) : "?");
    return text;
}

// --- the loop ---------------------------------------------------------------------

Playback::Playback(Session& session, FrameSource& source, Surface& surface, double firstFrameTime)
    : session_(session), source_(source), surface_(surface), pendingTime_(firstFrameTime) {}

// A frame is due half its duration early, which picks the nearest one: with 0.04 s frames and the
// game at 1.00 s, frames up to 1.02 s are due.
bool Playback::due(double seconds, double gameSeconds) const {
    return seconds <= gameSeconds + source_.frameDuration() / 2.0;
}

// One step of the player; false tells runPlayer to end. The file's position follows the game's
// clock alone, so when the game's film stalls, the HD film stalls with it.
bool Playback::pass(int64_t nowMs) {
    const GameWindowState window = surface_.gameWindow();
    if (!window.exists) return false;
    const int64_t age = nowMs - session_.lastPictureTime.load();
    if (age >= kHideAfterMs) {
        if (shown_) surface_.hide();
        shown_ = false;
        return age <= kGiveUpAfterMs;
    }
    // The game film's time in seconds: 3003 ticks of 90 kHz are about 0.033.
    const double o = double(session_.gameTime.load()) / 90000.0;
    // After stopFilm the loop idles on until the session is stopped, the window goes or the game's
    // pictures stay away too long.
    if (ended_) {
        upkeep(nowMs);
        return true;
    }
    if (pending_ && due(pendingTime_, o)) {
        // The due frame becomes the display frame, and the slot of the old one is free for
        // decoding.
        std::swap(pendingSlot_, displaySlot_);
        displayTime_ = pendingTime_;
        double next = 0.0;
        bool got = source_.receiveFrame(pendingSlot_, next);
        // Catches up by decoding without converting, so that frames already overdue cost no
        // scaling.
        while (got && due(next, o)) {
            // A late frame: it replaces the display frame unseen.
            std::swap(pendingSlot_, displaySlot_);
            displayTime_ = next;
            got = source_.receiveFrame(pendingSlot_, next);
        }
        if (got) {
            pendingTime_ = next;
            pending_ = true;
            showDisplayFrame();
        } else {
            // Decoding has ended: the display frame is the file's last.
            pending_ = false;
            // The last frame may stand for up to a second of game time; beyond that the game's own
            // picture returns.
            if (o > displayTime_ + 1.0) {
                stopFilm(o);
            } else {
                showDisplayFrame();
            }
        }
        // The placement was just worked out, so upkeep need not look at the window again for 100
        // ms.
        lastPlacement_ = nowMs;
        return true;
    }
    if (!pending_ && o > lastShownTime_ + 1.0) {
        stopFilm(o);
        return true;
    }
    upkeep(nowMs);
    return true;
}

void Playback::showDisplayFrame() {
    // Recorded before the window is looked at, so the end check in pass() also works while the
    // window is minimised.
    lastShownTime_ = displayTime_;
    Placement where;
    if (!fitToGameWindow(surface_.gameWindow(), source_.aspect(), where)) {
        if (shown_) surface_.hide();
        shown_ = false;
        return;
    }
    // When conversion fails, the frame shown before stays up and this one is not counted.
    if (!source_.convert(displaySlot_, where.width, where.height, picture_)) return;
    ++framesShown_;
    placement_ = where;
    surface_.show(picture_, where);
    shown_ = true;
}

// Follows the window between frames, at intervals of more than 100 ms. It passes on only the new
// placement; the pixels are scaled to the new size with the next frame shown.
void Playback::upkeep(int64_t nowMs) {
    if (!shown_ || nowMs - lastPlacement_ <= kPlacementEveryMs) return;
    lastPlacement_ = nowMs;
    Placement where;
    if (!fitToGameWindow(surface_.gameWindow(), source_.aspect(), where)) {
        surface_.hide();
        shown_ = false;
        return;
    }
    if (!(where == placement_)) {
        placement_ = where;
        surface_.place(where);
    }
}

void Playback::stopFilm(double gameSeconds) {
    if (shown_) surface_.hide();
    shown_ = false;
    ended_ = true;
    say(session_.name, "stopped at " + formatted("%.1f s", gameSeconds) +
                           ": the file has no more pictures, the original film goes on");
}

// Both ways out close the decoder before signalling `done`, so the file is released by the time
// stopAndWait sees the signal.
void runPlayer(Session& session, Surface& surface, int64_t (*nowMs)()) {
    HdFilmDecoder decoder;
    std::string reason;
    double first = 0.0;
    if (!decoder.open(session.path, reason, first)) {
        say(session.name, "refused (" + reason + "): the original film plays");
        decoder.close();
        session.done.signal();
        return;
    }
    say(session.name, "used (" + decoder.description() + ") in place of the original picture");
    Playback playback(session, decoder, surface, first);
    while (!session.stop.load()) {
        if (!playback.pass(nowMs())) break;
        // requestStop sets the flag before it signals, so the loop wakes and finds the flag set.
        session.wake.waitFor(kPassWait);
    }
    surface.hide();
    char counts[96];
    std::snprintf(counts, sizeof counts, "%u of the game's pictures, %u HD frames shown", session.picturesSeen.load(),
                  playback.framesShown());
    say(session.name, std::string("finished (") + counts + ")");
    decoder.close();
    session.done.signal();
}

// Takes the pointer by value: the thread is detached, and its copy keeps the Session alive after
// the game's side has dropped it.
void playerThread(std::shared_ptr<Session> session) {
    platform::setCurrentThreadName("vek-film-hd");
    runPlayer(*session, overlaySurface(), &steadyMs);
}

}  // namespace HdFilm

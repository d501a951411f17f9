#pragma once
// The film state of the MPEG library stand-in: one decoder state per handle
// (the guest address of the game's MPEG record), the stream callback
// registrations, the CD stream bookkeeping and the film pacing. All of it is
// guarded by the film-state lock; every function here but resetMpegState
// expects its caller to hold it.

#include <cstdint>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

struct AVCodecParserContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace ps2_stubs {

// One decoded picture: RGBA, rows top to bottom, each exactly width * 4 bytes.
struct MpegPicture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t repeat = 0;  // extra half picture periods, never below 0
    int64_t pts = -1;    // 90 kHz ticks, -1 when unknown
    std::vector<uint8_t> pixels;
};

// The FFmpeg objects of one handle.
struct MpegFfmpegContext {
    AVCodecParserContext* parser = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    int32_t scalerWidth = 0;
    int32_t scalerHeight = 0;
    int32_t scalerFormat = -1;
    bool opened = false;
    bool drained = false;
    size_t gathered = 0;  // bytes the parser took since its last packet
    // Rows of a width the scaler cannot write into a tight buffer go here
    // first (it writes whole blocks past the row's end).
    std::vector<uint8_t> scratch;
    // The parser reads up to 64 bytes past its input: it gets a zero-padded copy.
    std::vector<uint8_t> input;

    MpegFfmpegContext() = default;
    MpegFfmpegContext(const MpegFfmpegContext&) = delete;
    MpegFfmpegContext& operator=(const MpegFfmpegContext&) = delete;
    ~MpegFfmpegContext() { close(); }
    void close();
};

inline constexpr uint64_t kFixedOne = uint64_t{1} << 32;  // 1.0 in 32.32 fixed point

struct MpegDecoderState {
    uint32_t picturesOut = 0;
    int32_t width = 320;
    int32_t height = 240;
    int32_t decodeMode = 0;
    bool hasData = false;
    bool ended = false;
    uint32_t emptyPolls = 0;
    bool pcmAudio = false;
    uint64_t generation = 0;
    bool awaitingSequenceHeader = true;
    std::vector<uint8_t> bitstream;  // held while awaiting a sequence header, at most 2 MiB
    // PSS bytes not yet demultiplexed from pssStart on, with the guest address
    // of each byte beside it.
    std::vector<uint8_t> pssBytes;
    std::vector<uint32_t> pssAddresses;
    size_t pssStart = 0;
    std::deque<MpegPicture> pictures;
    std::unique_ptr<MpegFfmpegContext> codec;
    std::vector<uint8_t> headerWindow;  // the last 4,096 video bytes fed
    // Offset in the window of its last sequence header with a frame rate, or
    // SIZE_MAX: only bytes new to the window are searched for one.
    size_t headerWindowLast = SIZE_MAX;
    uint64_t vblanksPerPicture = 2 * kFixedOne;
    int64_t nextDue = -1;
    int64_t endTime = -1;
    int64_t firstPts = -1;
    uint64_t ptsBase = 0;

    size_t pssSize() const { return pssBytes.size() - pssStart; }
    const uint8_t* pssData() const { return pssBytes.data() + pssStart; }
    // Removes n bytes (and their addresses) from the front.
    void dropPssFront(size_t n);
    void dropAllPss();
};

struct MpegRegisteredCallback {
    int32_t type = 0;
    int32_t channel = 0;
    uint32_t function = 0;
    uint32_t argument = 0;
    uint32_t serial = 0;
    bool stream = false;
};

inline constexpr uint32_t kStreamKindVideo = 0;
inline constexpr uint32_t kStreamKindPcmAudio = 2;
inline constexpr uint32_t kStreamKindAudio = 3;
inline constexpr int32_t kNoDataCallbackType = 1;

struct MpegStreamCallbackEvent {
    uint32_t handle = 0;
    uint32_t kind = 0;
    uint32_t address = 0;
    uint32_t length = 0;
    int64_t pts = -1;
    int64_t dts = -1;
    std::vector<MpegRegisteredCallback> registrations;
};

// The last picture handed out for the timed film's handle.
struct LastShownPicture {
    bool present = false;
    MpegPicture picture;
};

struct FilmPacing {
    bool active = false;
    uint32_t filmHandle = 0;
    uint32_t filmNumber = 0;
    int64_t picturePeriod = 0;  // ns per picture
    uint64_t soundAtStart = 0;
    int64_t vsyncAtStart = 0;
    int64_t vsyncAtLastPicture = 0;
    int64_t n = -1;
    uint32_t picturesShown = 0;
    uint32_t leftOut = 0;
    uint32_t shownAgain = 0;
    uint32_t coolDown = 0;
    double drift = 0.0;  // ms, positive when the picture is ahead of the sound
    LastShownPicture lastShown;
};

struct MpegModuleState {
    // Ordered by handle, so the end-of-stream pass visits handles in a fixed order.
    std::map<uint32_t, MpegDecoderState> decoders;
    std::unordered_map<uint32_t, std::vector<MpegRegisteredCallback>> registrations;
    uint32_t nextSerial = 1;
    uint64_t streamGeneration = 0;
    uint64_t bytesDelivered = 0;
    uint64_t bytesConsumed = 0;
    bool streamEndReported = false;
    bool allStreamsEnded = false;
    uint32_t rejectedPacketLines = 0;
    uint32_t receiveFailedLines = 0;
    FilmPacing pacing;
    // The guest heap block sceMpegCreate gave each handle, freed by sceMpegDelete
    // (and by a later create of the same handle). Kept by resetMpegStateLocked,
    // so a delete after sceMpegInit still frees its block; cleared at a run's start.
    std::unordered_map<uint32_t, uint32_t> workBlocks;
    // Pixel buffers of pictures handed out and done with, taken again by the
    // next pictures of the same size instead of a fresh allocation each.
    std::vector<std::vector<uint8_t>> spareBuffers;
};

inline constexpr size_t kSparePictureBuffers = 4;
// Keeps a done picture's pixel buffer for reuse (at most kSparePictureBuffers).
void recyclePictureBuffer(std::vector<uint8_t>&& pixels);
// A buffer of exactly bytes bytes, a kept one when one is there; its contents
// are whatever they were (every byte is written by the caller).
std::vector<uint8_t> takePictureBuffer(size_t bytes);

// The film-state lock and the state it guards.
std::mutex& mpegStateLock();
MpegModuleState& mpegModule();

// Takes the lock and runs resetMpegStateLocked.
void resetMpegState();
// Serial 1, stream bookkeeping cleared, every registration and decoder state
// destroyed; the film pacing stays.
void resetMpegStateLocked();

MpegDecoderState& getMpegDecoder(uint32_t handle);
MpegDecoderState* findMpegDecoder(uint32_t handle);

// The replacements of a handle's state (its codec and pictures are freed).
void replaceWithFreshState(MpegDecoderState& state);
void replaceWithFreshStateKeepingSize(MpegDecoderState& state);

std::vector<MpegRegisteredCallback>& getCallbackRegistrations(uint32_t handle);
void eraseCallbackRegistrations(uint32_t handle);
// Appends a registration with the next serial; answers the serial.
uint32_t addCallbackRegistration(uint32_t handle, const MpegRegisteredCallback& registration);

}  // namespace ps2_stubs

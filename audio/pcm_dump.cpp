#include "audio/pcm_dump.h"

#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/immediate_exit.h"
#include "platform/output_file.h"

namespace {

constexpr int64_t kFrameBytes = 4;
constexpr double kFramesPerSecond = 48000.0;

// The dump the immediate end finishes; the lock keeps it from closing while
// the end writes it.
std::mutex finishedAtEndLock;
PcmDump* finishedAtEnd = nullptr;

}  // namespace

PcmDump::~PcmDump() {
    {
        const std::lock_guard<std::mutex> hold(finishedAtEndLock);
        if (finishedAtEnd == this) finishedAtEnd = nullptr;
    }
    if (stream_ == nullptr) return;
    flush();
    // A failed dump was already named; what stands is whole frames.
    std::fclose(stream_);
}

void PcmDump::open(const std::string& path) {
    std::string why;
    stream_ = platform::openOutputStream(path, platform::OutputOpen::Replace, &why);
    if (stream_ == nullptr) {
        std::printf("[vek] VEK_AUDIO_PCM=%s: cannot be opened (%s); no PCM dump\n", path.c_str(), why.c_str());
        std::fflush(stdout);
        return;
    }
    path_ = path;
    struct stat status {};
    regular_ = ::fstat(::fileno(stream_), &status) == 0 && S_ISREG(status.st_mode);
    {
        const std::lock_guard<std::mutex> hold(finishedAtEndLock);
        if (finishedAtEnd == nullptr) finishedAtEnd = this;
    }
    platform::addFinishingStep(&PcmDump::finishBeforeEnd);
}

void PcmDump::writeFrame(int16_t left, int16_t right) {
    if (stream_ == nullptr || failed_.load(std::memory_order_relaxed)) return;
    const uint8_t bytes[kFrameBytes] = {uint8_t(left), uint8_t(uint16_t(left) >> 8), uint8_t(right),
                                        uint8_t(uint16_t(right) >> 8)};
    if (std::fwrite(bytes, 1, sizeof bytes, stream_) != sizeof bytes) fail(errno);
}

void PcmDump::flush() {
    if (stream_ == nullptr || failed_.load(std::memory_order_relaxed)) return;
    if (std::fflush(stream_) != 0) fail(errno);
}

void PcmDump::fail(int error) {
    if (failed_.exchange(true)) return;
    // What the stream still holds is dropped, so that no later flush adds
    // to the file after the cut; a regular file is cut back to whole frames.
    ::flockfile(stream_);
    ::__fpurge(stream_);
    std::string kept = "the dump stops there";
    struct stat status {};
    if (regular_ && ::fstat(::fileno(stream_), &status) == 0) {
        const off_t whole = status.st_size - status.st_size % kFrameBytes;
        if (whole != status.st_size) (void)::ftruncate(::fileno(stream_), whole);
        char seconds[64];
        std::snprintf(seconds, sizeof seconds, " (%.2f s of sound in the file)",
                      double(whole / kFrameBytes) / kFramesPerSecond);
        kept += seconds;
    }
    ::funlockfile(stream_);
    std::printf("[vek] VEK_AUDIO_PCM=%s: a write failed (%s); %s\n", path_.c_str(),
                platform::writeFailureReason(error).c_str(), kept.c_str());
    std::fflush(stdout);
}

void PcmDump::finishBeforeEnd() {
    const std::lock_guard<std::mutex> hold(finishedAtEndLock);
    if (finishedAtEnd != nullptr) finishedAtEnd->flush();
}

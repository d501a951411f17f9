#pragma once
// The PCM dump (VEK_AUDIO_PCM): every mixed 48 kHz stereo frame as raw
// 16-bit little-endian samples, without a header. The file is opened without
// ever waiting (a FIFO that no program reads is refused at once), and the
// first write that fails (a full disk, a reader gone) is named once; the dump
// stops there and a regular file keeps the whole frames written before it.
// Written by the thread that mixes the sound; the immediate end of the
// process writes what is still buffered.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

class PcmDump {
public:
    PcmDump() = default;
    PcmDump(const PcmDump&) = delete;
    PcmDump& operator=(const PcmDump&) = delete;
    // Writes what is buffered and closes the file.
    ~PcmDump();

    // Opens the file at path, created or cut to nothing; a refusal is named
    // with its reason ("[vek] VEK_AUDIO_PCM=<path>: cannot be opened (...);
    // no PCM dump"). The first dump opened is the one the end of the
    // process finishes.
    void open(const std::string& path);
    bool isOpen() const { return stream_ != nullptr; }
    // Whether a write failed (the dump stopped there).
    bool failed() const { return failed_.load(std::memory_order_relaxed); }

    void writeFrame(int16_t left, int16_t right);
    // Sends the buffered frames to the file.
    void flush();

private:
    // Names the failure once and stops the dump.
    void fail(int error);
    // Flushes the dump that the end of the process finishes, if any.
    static void finishBeforeEnd();

    std::FILE* stream_ = nullptr;
    std::string path_;
    bool regular_ = false;
    std::atomic<bool> failed_{false};
};

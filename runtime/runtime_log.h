#pragma once
// The runtime log: runtime-level lines go to standard output unchanged and
// into a process-wide ring of the last 4,096 lines, with sequence numbers,
// that the engine panel shows, pauses, clears and dumps.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct RuntimeLogEntry {
    uint64_t sequence;
    std::string text;
};

class RuntimeLog {
public:
    static constexpr size_t kCapacity = 4096;

    // The process-wide ring, built on first use and never destroyed, so that
    // logging stays safe while static objects are torn down.
    static RuntimeLog& instance();

    // Adds one entry; an empty text is ignored, and while paused the text is
    // dropped without using a sequence number.
    void append(std::string_view text);
    std::vector<RuntimeLogEntry> snapshot() const;
    // Removes every entry; numbering continues where it was.
    void clear();
    void setPaused(bool paused);
    bool isPaused() const;

    // The call-trace file: "ps2_log.txt" in the current folder.
    static std::string callTraceFilePath();

private:
    mutable std::mutex mutex_;
    bool paused_ = false;
    uint64_t nextSequence_ = 1;
    std::deque<RuntimeLogEntry> entries_;
};

// Writes the text to standard output unchanged (no line end added) and
// flushes it, then appends it to RuntimeLog::instance() as one entry. An empty
// text only flushes standard output.
void runtimeLogWrite(std::string_view text);
// runtimeLogWrite of a printf-style formatted text.
void runtimeLogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

#define RUNTIME_LOG(...) ::runtimeLogPrintf(__VA_ARGS__)

#pragma once
// The black box's log: the last 1,024 lines of everything the program said
// (its captured console and the black box's own notes), each stamped with
// the frame count and the time, and two counts that summarise it.

#include <atomic>
#include <cstdint>
#include <vector>

#include "diag/spin_flag.h"

namespace BlackBox {

struct LogEntry {
    uint64_t frame = 0;
    double time = 0.0;
    bool periodic = false;  // "[speed]", "[state]", "[input]": kept briefly, never counted
    char text[160] = {};
};

// The error test of a log line: a text beginning with "[blackbox]" never
// matches; otherwise any occurrence of a word (case-insensitive substring)
// counts unless the first character after it, past spaces, ':' and '=', is
// a '0' not followed by a digit or '.'. words is a null-terminated list;
// null means the built-in five.
bool matchesErrorWord(const char* text, const char* const* words);

// Whether the text begins with one of the null-terminated list's prefixes.
bool beginsWithAny(const char* text, const char* const* prefixes);

class CapturedLog {
public:
    static constexpr uint64_t kCapacity = 1024;

    CapturedLog();
    void configure(const char* const* loadPrefixes, const char* const* errorWords);

    // Adds one line, cut to 159 characters, stamped with frame and time.
    void append(const char* text, bool periodic, uint64_t frame, double time);

    // Copies the whole ring; returns the number of lines added so far (S):
    // the window is the lines max(S - 1024, 0) to S - 1, line n in slot n mod 1024.
    uint64_t copyTo(std::vector<LogEntry>& ring);

    uint64_t loadLines() const { return loadLines_.load(); }
    uint64_t errorLines() const { return errorLines_.load(); }
    uint64_t sequence();

private:
    SpinFlag flag_;
    std::vector<LogEntry> ring_;
    uint64_t sequence_ = 0;
    std::atomic<uint64_t> loadLines_{0};
    std::atomic<uint64_t> errorLines_{0};
    const char* const* loadPrefixes_ = nullptr;
    const char* const* errorWords_ = nullptr;
};

}  // namespace BlackBox

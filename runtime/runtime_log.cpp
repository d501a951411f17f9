/*
 * Formatted text goes from runtimeLogPrintf to runtimeLogWrite, which writes and flushes standard
 * output before it appends to the shared ring. One mutex guards the entries, the pause flag and
 * the numbering, and readers work on copies. Pausing affects the ring alone, so text still reaches
 * standard output meanwhile.
 */
#include "runtime/runtime_log.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <system_error>

RuntimeLog& RuntimeLog::instance() {
    static RuntimeLog* const log = new RuntimeLog();
    return *log;
}

void RuntimeLog::append(std::string_view text) {
    if (text.empty()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (paused_) return;
    // With 4,096 entries held, storing number 4,097 drops number 1 from the front.
    entries_.push_back(RuntimeLogEntry{nextSequence_++, std::string(text)});
    while (entries_.size() > kCapacity) entries_.pop_front();
}

std::vector<RuntimeLogEntry> RuntimeLog::snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::vector<RuntimeLogEntry>(entries_.begin(), entries_.end());
}

void RuntimeLog::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
}

void RuntimeLog::setPaused(bool paused) {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = paused;
}

bool RuntimeLog::isPaused() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return paused_;
}

std::string RuntimeLog::callTraceFilePath() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::current_path(error);
    if (error) return "ps2_log.txt";
    return (folder / "ps2_log.txt").string();
}

void runtimeLogPrintf(const char* format, ...) {
    char small[512];
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    // The first vsnprintf uses up args, so a second pass needs its own copy.
    va_copy(again, args);
    int length = std::vsnprintf(small, sizeof(small), format, args);
    va_end(args);

    std::string text;
    // A length of 511 still fits with its terminator; 512 takes the second pass. A negative length
    // (a formatting error) leaves the text empty.
    if (length > 0 && static_cast<size_t>(length) < sizeof(small)) {
        text.assign(small, static_cast<size_t>(length));
    } else if (length > 0) {
        text.resize(static_cast<size_t>(length));
        // The extra byte is the string's own terminator slot.
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    }
    va_end(again);
    runtimeLogWrite(text);
}

void runtimeLogWrite(std::string_view text) {
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    RuntimeLog::instance().append(text);
}

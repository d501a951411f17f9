/*
 * Keeps recent log lines in a fixed ring and counts load lines and error lines as they arrive.
 * append() classifies the text first, outside the flag, and then writes the slot and advances the
 * sequence under it. Readers take the same flag for the ring, while the two counts are atomics
 * read without it.
 */
#include "diag/captured_log.h"

#include <cctype>
#include <cstring>
#include <string>

namespace BlackBox {

namespace {

const char* const kBuiltInErrorWords[] = {"error", "fail", "missing", "exception", "fatal", nullptr};
// One less than the size of LogEntry::text, which leaves room for the closing zero; the error test
// looks at no more of a line than this either.
constexpr size_t kTextLimit = 159;
constexpr size_t kWordLimit = 31;

std::string lowered(const char* text, size_t limit) {
    std::string out;
    for (size_t i = 0; i < limit && text[i] != '\0'; ++i) {
        out.push_back(char(std::tolower(static_cast<unsigned char>(text[i]))));
    }
    return out;
}

// A lone '0' after the word ("error: 0", "fail=0") says there was none.
bool occurrenceCounts(const std::string& text, size_t after) {
    while (after < text.size() && (text[after] == ' ' || text[after] == ':' || text[after] == '=')) ++after;
    // "error: 3" counts at once; "fail=0" does not, while "fail=0.5" and "fail=05" do.
    if (after >= text.size() || text[after] != '0') return true;
    const size_t next = after + 1;
    return next < text.size() && (std::isdigit(static_cast<unsigned char>(text[next])) || text[next] == '.');
}

}  // namespace

bool beginsWithAny(const char* text, const char* const* prefixes) {
    if (prefixes == nullptr) return false;
    for (; *prefixes != nullptr; ++prefixes) {
        if (std::strncmp(text, *prefixes, std::strlen(*prefixes)) == 0) return true;
    }
    return false;
}

bool matchesErrorWord(const char* text, const char* const* words) {
    if (std::strncmp(text, "[blackbox]", 10) == 0) return false;
    const std::string lower = lowered(text, kTextLimit);
    for (const char* const* word = words != nullptr ? words : kBuiltInErrorWords; *word != nullptr; ++word) {
        const std::string needle = lowered(*word, kWordLimit);
        if (needle.empty()) continue;
        // Goes on after an occurrence that does not count, so "error: 0, error: 3" still matches
        // at the second.
        for (size_t at = lower.find(needle); at != std::string::npos; at = lower.find(needle, at + 1)) {
            if (occurrenceCounts(lower, at + needle.size())) return true;
        }
    }
    return false;
}

CapturedLog::CapturedLog() : ring_(kCapacity) {}

// Keeps only the pointers, so both lists must outlive the log. append() reads them without the
// flag, so set them before other threads add lines.
void CapturedLog::configure(const char* const* loadPrefixes, const char* const* errorWords) {
    loadPrefixes_ = loadPrefixes;
    errorWords_ = errorWords;
}

void CapturedLog::append(const char* text, bool periodic, uint64_t frame, double time) {
    // The counting happens outside the flag: it reads only the text.
    if (!periodic) {
        if (beginsWithAny(text, loadPrefixes_)) {
            loadLines_.fetch_add(1);
        } else if (matchesErrorWord(text, errorWords_)) {
            errorLines_.fetch_add(1);
        }
    }
    SpinFlagHold hold(flag_);
    LogEntry& entry = ring_[sequence_ % kCapacity];
    entry.frame = frame;
    entry.time = time;
    entry.periodic = periodic;
    // strncpy fills the remainder with zeros, so nothing of a longer line stays in a reused slot.
    std::strncpy(entry.text, text, kTextLimit);
    entry.text[kTextLimit] = '\0';
    ++sequence_;
}

uint64_t CapturedLog::copyTo(std::vector<LogEntry>& ring) {
    SpinFlagHold hold(flag_);
    // Copied under the same hold as the sequence, so the two agree.
    ring = ring_;
    return sequence_;
}

uint64_t CapturedLog::sequence() {
    SpinFlagHold hold(flag_);
    return sequence_;
}

}  // namespace BlackBox

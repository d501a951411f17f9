#pragma once
// The text a guest printf produces, with long runs of one character (field
// padding, zeros asked for by a large precision) kept as a count rather than
// as bytes: "%2000000000d" costs no memory and no time, yet its length is the
// true one, and a caller takes only as many characters as it writes.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace ps2_stubs {

class GuestFormattedText {
public:
    GuestFormattedText() = default;
    GuestFormattedText(std::string_view text) : text_(text) {}  // NOLINT: a plain text converts

    void append(std::string_view text) { text_.append(text); }
    // Empties the text; its storage stays for the next one unless it grew large.
    void clear();
    void push_back(char c) { text_.push_back(c); }
    // count copies of c at the end.
    void appendRun(char c, uint64_t count);
    // Appends another text, its runs included.
    void append(const GuestFormattedText& other);

    // The full length in characters, runs counted.
    uint64_t length() const { return text_.size() + runTotal_; }
    // The first maxChars characters (all of them when the text is shorter).
    std::string prefix(uint64_t maxChars) const;
    // Writes the text up to its first zero byte to a host file, runs in
    // bounded pieces; the characters written, or -1 when a write failed.
    int64_t writeUpToZero(std::FILE* file) const;

    bool operator==(std::string_view other) const { return length() == other.size() && prefix(other.size()) == other; }

private:
    struct Run {
        size_t at;      // offset in text_ before which the run stands
        char fill;
        uint64_t count;
    };
    std::string text_;
    std::vector<Run> runs_;
    uint64_t runTotal_ = 0;
};

}  // namespace ps2_stubs

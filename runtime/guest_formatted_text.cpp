// Text with counted runs: the output of the guest printf engine.

#include "runtime/guest_formatted_text.h"

#include <algorithm>
#include <cstring>

namespace ps2_stubs {

namespace {

// Largest piece of a run that writeUpToZero holds as real bytes, so writing a run of billions of
// characters needs at most 64 KiB of buffer.
constexpr size_t kRunWriteChunk = 64 * 1024;
constexpr size_t kKeptCapacity = 64 * 1024;

}  // namespace

void GuestFormattedText::clear() {
    text_.clear();
    runs_.clear();
    runTotal_ = 0;
    // clear() keeps the capacity for reuse, so one huge text would otherwise hold its memory for
    // as long as the object lives.
    if (text_.capacity() > kKeptCapacity) text_.shrink_to_fit();
}

void GuestFormattedText::appendRun(char c, uint64_t count) {
    if (count == 0) return;
    // Only counts above 64 become a record: 64 blanks are stored as bytes, 65 as a run. length()
    // adds runTotal_ to the stored bytes, so this branch must leave runTotal_ alone.
    if (count <= 64) {
        text_.append(static_cast<size_t>(count), c);
        return;
    }
    // Two runs with the same offset have no text between them, so an equal fill can extend the
    // last record instead of adding one.
    if (!runs_.empty() && runs_.back().at == text_.size() && runs_.back().fill == c) {
        runs_.back().count += count;
    } else {
        runs_.push_back({text_.size(), c, count});
    }
    runTotal_ += count;
}

// Run offsets count in the other text's own bytes, so they can't be copied over. Each stretch of
// text and each run is replayed in order, and appendRun records the offset that holds here.
void GuestFormattedText::append(const GuestFormattedText& other) {
    size_t from = 0;
    for (const Run& run : other.runs_) {
        text_.append(other.text_, from, run.at - from);
        appendRun(run.fill, run.count);
        from = run.at;
    }
    text_.append(other.text_, from, std::string::npos);
}

std::string GuestFormattedText::prefix(uint64_t maxChars) const {
    // Bounding by length() first keeps the reserve to what will be produced, even when a caller
    // passes a huge limit.
    const uint64_t wanted = std::min(maxChars, length());
    std::string out;
    out.reserve(static_cast<size_t>(wanted));
    size_t from = 0;
    auto room = [&] { return wanted - out.size(); };
    for (const Run& run : runs_) {
        if (room() == 0) return out;
        out.append(text_, from, static_cast<size_t>(std::min<uint64_t>(run.at - from, room())));
        out.append(static_cast<size_t>(std::min(run.count, room())), run.fill);
        from = run.at;
    }
    out.append(text_, from, static_cast<size_t>(std::min<uint64_t>(text_.size() - from, room())));
    return out;
}

int64_t GuestFormattedText::writeUpToZero(std::FILE* file) const {
    int64_t written = 0;
    auto writeText = [&](size_t from, size_t to, bool& stopped) {
        const char* begin = text_.data() + from;
        const void* zero = std::memchr(begin, 0, to - from);
        const size_t count = zero ? static_cast<size_t>(static_cast<const char*>(zero) - begin) : to - from;
        stopped = zero != nullptr;
        if (std::fwrite(begin, 1, count, file) != count) return false;
        written += static_cast<int64_t>(count);
        return true;
    };
    size_t from = 0;
    bool stopped = false;
    for (const Run& run : runs_) {
        if (!writeText(from, run.at, stopped)) return -1;
        if (stopped) return written;
        // A run of zero bytes ends the output just as a zero in the text does, and none of it is
        // written.
        if (run.fill == '\0') return written;
        const std::string chunk(static_cast<size_t>(std::min<uint64_t>(run.count, kRunWriteChunk)), run.fill);
        // A run of 150000 goes out as 65536, 65536 and 18928 characters, all from the same chunk.
        for (uint64_t left = run.count; left > 0;) {
            const size_t count = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
            if (std::fwrite(chunk.data(), 1, count, file) != count) return -1;
            written += static_cast<int64_t>(count);
            left -= count;
        }
        from = run.at;
    }
    if (!writeText(from, text_.size(), stopped)) return -1;
    return written;
}

}  // namespace ps2_stubs

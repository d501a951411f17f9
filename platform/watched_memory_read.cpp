#include "platform/watched_memory_read.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace platform {

namespace {

constexpr std::size_t kBounceBytes = 4096;

std::atomic<uintptr_t> watchedBegin{0};
std::atomic<uintptr_t> watchedEnd{0};

// Copies with CPU stores of eight aligned bytes where they fit (the stores
// are volatile, so no memcpy, which may move one byte at a time, takes their
// place): a watched word then changes in one store and is reported once, with
// its new value.
void storeInto(uint8_t* destination, const uint8_t* source, std::size_t length) {
    std::size_t i = 0;
    for (; i < length && (reinterpret_cast<uintptr_t>(destination + i) & 7) != 0; ++i) {
        *reinterpret_cast<volatile uint8_t*>(destination + i) = source[i];
    }
    for (; i + 8 <= length; i += 8) {
        uint64_t value;
        std::memcpy(&value, source + i, 8);
        *reinterpret_cast<volatile uint64_t*>(destination + i) = value;
    }
    for (; i < length; ++i) *reinterpret_cast<volatile uint8_t*>(destination + i) = source[i];
}

// Reads into the bounce buffer and stores what came.
std::size_t readBounced(std::FILE* stream, uint8_t* destination, std::size_t length) {
    uint8_t bounce[kBounceBytes];
    std::size_t done = 0;
    while (done < length) {
        const std::size_t want = std::min(kBounceBytes, length - done);
        const std::size_t got = std::fread(bounce, 1, want, stream);
        storeInto(destination + done, bounce, got);
        done += got;
        if (got < want) break;
    }
    return done;
}

}  // namespace

void setWatchedRange(const void* begin, std::size_t length) {
    const uintptr_t first = reinterpret_cast<uintptr_t>(begin);
    watchedEnd.store(0);
    watchedBegin.store(length != 0 ? first : 0);
    watchedEnd.store(length != 0 ? first + length : 0);
}

std::size_t readStream(std::FILE* stream, void* destination, std::size_t length) {
    if (length == 0) return 0;
    auto* bytes = static_cast<uint8_t*>(destination);
    const uintptr_t start = reinterpret_cast<uintptr_t>(destination);
    uintptr_t end = watchedEnd.load();
    uintptr_t begin = watchedBegin.load();
    if (end == 0 || start >= end || start + length <= begin) {
        errno = 0;
        const std::size_t got = std::fread(destination, 1, length, stream);
        if (got == length || errno != EFAULT || !std::ferror(stream)) return got;
        // The range was protected while the read was under way and the kernel
        // refused the rest: that goes the watched way. A fault anywhere else
        // stays the failed read it is.
        end = watchedEnd.load();
        begin = watchedBegin.load();
        if (end == 0 || start + got >= end || start + length <= begin) return got;
        std::clearerr(stream);
        return got + readStream(stream, bytes + got, length - got);
    }
    // In place before the range, bounced inside it, in place after it.
    const std::size_t head = start < begin ? std::size_t(begin - start) : 0;
    const std::size_t inside = std::min<std::size_t>(length - head, end - (start + head));
    std::size_t done = 0;
    if (head != 0) {
        done = std::fread(bytes, 1, head, stream);
        if (done < head) return done;
    }
    const std::size_t bounced = readBounced(stream, bytes + done, inside);
    done += bounced;
    if (bounced < inside || done == length) return done;
    return done + std::fread(bytes + done, 1, length - done, stream);
}

}  // namespace platform

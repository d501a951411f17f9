/*
 * Carries out reads, writes and seeks for two kinds of open guest file: one over a stdio stream,
 * one over a byte vector with its own position. Both answer -1 on failure and take the same guest
 * seek origins, so callers can work through the common base. The stream kind remembers the
 * direction of its last transfer and repositions before changing it; a successful seek clears that
 * memory. The in-memory kind refuses writes and keeps its position between 0 and the size.
 */
#include "cdvd/open_guest_file.h"

#include <sys/types.h>

#include <cstring>
#include <limits>

#include "platform/watched_memory_read.h"

namespace {

bool toHostWhence(int32_t whence, int& hostWhence) {
    switch (whence) {
        case kGuestSeekSet: hostWhence = SEEK_SET; return true;
        case kGuestSeekCurrent: hostWhence = SEEK_CUR; return true;
        case kGuestSeekEnd: hostWhence = SEEK_END; return true;
        default: return false;
    }
}

}  // namespace

// --- HostOpenFile -------------------------------------------------------------

HostOpenFile::~HostOpenFile() {
    if (stream_) std::fclose(stream_);
}

void HostOpenFile::switchTo(LastOperation next) {
    // A seek by 0 from the current position moves nothing but satisfies stdio's rule for changing
    // direction. After opening or seeking, no such step is needed.
    if (last_ != LastOperation::None && last_ != next) fseeko(stream_, 0, SEEK_CUR);
    last_ = next;
}

int64_t HostOpenFile::read(void* destination, uint64_t length) {
    if (!destination && length > 0) return -1;
    if (!stream_) return -1;
    if (length == 0) return 0;
    switchTo(LastOperation::Read);
    const size_t count = platform::readStream(stream_, destination, length);
    // A short count without the error flag is the end of the file and is returned as it is, 0 when
    // nothing was left.
    if (count < length && std::ferror(stream_)) {
        // The flag would otherwise stay set and turn a later short read at the end into a failure.
        std::clearerr(stream_);
        return -1;
    }
    return static_cast<int64_t>(count);
}

int64_t HostOpenFile::write(const void* source, uint64_t length) {
    if (!source && length > 0) return -1;
    if (!stream_) return -1;
    if (length == 0) return 0;
    switchTo(LastOperation::Write);
    const size_t count = std::fwrite(source, 1, length, stream_);
    if (count < length && std::ferror(stream_)) {
        std::clearerr(stream_);
        return -1;
    }
    return static_cast<int64_t>(count);
}

int64_t HostOpenFile::seek(int64_t offset, int32_t whence) {
    if (offset < std::numeric_limits<int32_t>::min() || offset > std::numeric_limits<int32_t>::max()) {
        return -1;
    }
    int hostWhence = SEEK_SET;
    if (!stream_ || !toHostWhence(whence, hostWhence)) return -1;
    if (fseeko(stream_, static_cast<off_t>(offset), hostWhence) != 0) return -1;
    // The seek was itself a positioning call, so either direction may follow directly.
    last_ = LastOperation::None;
    const off_t position = ftello(stream_);
    return position < 0 ? -1 : static_cast<int64_t>(position);
}

// --- MemoryOpenFile -----------------------------------------------------------

int64_t MemoryOpenFile::read(void* destination, uint64_t length) {
    if (!destination && length > 0) return -1;
    const uint64_t size = bytes_.size();
    // With 10 bytes, position 8 and length 5, 2 are available: the read returns 2 and leaves the
    // position at 10, where the next returns 0.
    const uint64_t available = position_ < size ? size - position_ : 0;
    const uint64_t count = length < available ? length : available;
    if (count > 0) std::memcpy(destination, bytes_.data() + position_, count);
    position_ += count;
    return static_cast<int64_t>(count);
}

int64_t MemoryOpenFile::write(const void*, uint64_t) { return -1; }

int64_t MemoryOpenFile::seek(int64_t offset, int32_t whence) {
    int64_t base = 0;
    switch (whence) {
        case kGuestSeekSet: base = 0; break;
        case kGuestSeekCurrent: base = static_cast<int64_t>(position_); break;
        case kGuestSeekEnd: base = static_cast<int64_t>(bytes_.size()); break;
        default: return -1;
    }
    int64_t target = 0;
    // The offset may be any 64-bit value here, so the sum is checked before use.
    if (__builtin_add_overflow(base, offset, &target)) return -1;
    // A refused target leaves the position unchanged: with 10 bytes, end + 0 gives 10 and end + 1
    // gives -1.
    if (target < 0 || static_cast<uint64_t>(target) > bytes_.size()) return -1;
    position_ = static_cast<uint64_t>(target);
    return target;
}

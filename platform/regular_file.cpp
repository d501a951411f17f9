/*
 * Reads regular files with a bound on how much is taken in. RegularFile::open checks the
 * descriptor it opened, readRegularFile loads the whole contents through it, and readTextLines
 * splits those into lines, with refusals passed up as words. readAt stands apart: it works on a
 * descriptor the caller holds and reports through errno.
 */
#include "platform/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
    }
    return *this;
}

RegularFile::~RegularFile() {
    if (fd_ >= 0) ::close(fd_);
}

int RegularFile::release() { return std::exchange(fd_, -1); }

RegularFile RegularFile::open(const std::string& path, std::string* why) {
    RegularFile file;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (why) *why = std::strerror(errno);
        return file;
    }
    struct stat status {};
    // The type is taken from the descriptor, not the path, so a file swapped in after the open
    // cannot change the answer.
    if (::fstat(fd, &status) != 0) {
        if (why) *why = std::strerror(errno);
        ::close(fd);
        return file;
    }
    if (!S_ISREG(status.st_mode)) {
        if (why) *why = S_ISDIR(status.st_mode) ? "it is a folder" : "it is not a regular file";
        ::close(fd);
        return file;
    }
    // Reads of a regular file never block; the flag is cleared all the same
    // so that the descriptor behaves as an ordinary one for its new owner.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    file.fd_ = fd;
    file.size_ = static_cast<std::size_t>(status.st_size);
    return file;
}

std::optional<std::string> readRegularFile(const std::string& path, std::size_t maxBytes, std::string* why) {
    RegularFile file = RegularFile::open(path, why);
    if (!file.isOpen()) return std::nullopt;
    const std::string tooLarge = "it is larger than " + std::to_string(maxBytes) + " bytes";
    if (file.size() > maxBytes) {
        if (why) *why = tooLarge;
        return std::nullopt;
    }
    std::string contents;
    // One byte beyond the expected size leaves room for the read that returns 0 at the end. With
    // 100 bytes and a bound of 1000 the buffer is 101: once 100 are in, the next read finds the
    // end without growing it.
    contents.resize(file.size() < maxBytes ? file.size() + 1 : maxBytes + 1);
    std::size_t have = 0;
    for (;;) {
        if (have == contents.size()) {
            if (have > maxBytes) break;
            // A file that yields more than its size claimed makes the buffer grow, from 1 to 3 to
            // 7, but not past maxBytes + 1; filling that last byte proves it too large.
            contents.resize(std::min(maxBytes + 1, contents.size() * 2 + 1));
        }
        const ssize_t got = ::read(file.descriptor(), contents.data() + have, contents.size() - have);
        if (got < 0) {
            if (errno == EINTR) continue;
            if (why) *why = std::strerror(errno);
            return std::nullopt;
        }
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
    }
    if (have > maxBytes) {
        if (why) *why = tooLarge;
        return std::nullopt;
    }
    contents.resize(have);
    return contents;
}

TextLines readTextLines(const std::string& path, std::size_t maxBytes) {
    TextLines result;
    struct stat status {};
    // Other stat failures, such as a folder that may not be searched, go on to the read, which
    // reports them as refused.
    if (::stat(path.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR)) return result;
    result.found = true;
    const std::optional<std::string> text = readRegularFile(path, maxBytes, &result.why);
    if (!text) {
        result.refused = true;
        return result;
    }
    result.why.clear();
    // A final LF adds no empty line: "a\n\nb\n" gives "a", "" and "b", and an empty file gives no
    // lines.
    for (std::size_t start = 0; start < text->size();) {
        std::size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        result.lines.emplace_back(*text, start, end - start);
        start = end + 1;
    }
    return result;
}

ssize_t readAt(int fd, void* into, std::size_t length, off_t offset) {
    auto* bytes = static_cast<char*>(into);
    std::size_t have = 0;
    while (have < length) {
        const ssize_t got = ::pread(fd, bytes + have, length - have, offset + off_t(have));
        if (got < 0 && errno == EINTR) continue;
        // An error after some bytes also gives -1, and the count so far is dropped.
        if (got < 0) return -1;
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(have);
}

}  // namespace platform

#pragma once
// Files named by the user (switches, settings, replacement films): opened as
// regular files only, checked on the opened descriptor, and read within a
// bound. A FIFO, a device or a folder is refused before anything blocks on
// it or reads it without end.

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// An open, read-only descriptor of a regular file; closed with the object.
class RegularFile {
public:
    RegularFile() = default;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    ~RegularFile();

    // Opens the path without blocking (a FIFO with no writer does not hold
    // the caller), then keeps it only when the descriptor is a regular file.
    // On failure the result is not open and `why` says why in words
    // ("No such file or directory", "it is not a regular file").
    static RegularFile open(const std::string& path, std::string* why = nullptr);

    bool isOpen() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }
    // Size when opened.
    std::size_t size() const { return size_; }
    // Gives the descriptor up to the caller, who closes it.
    int release();

private:
    int fd_ = -1;
    std::size_t size_ = 0;
};

// The whole file, when it is a regular file of at most maxBytes; empty with
// `why` set otherwise ("it is larger than 1048576 bytes" among the reasons).
// Reads at most maxBytes + 1 bytes whatever the file claims, so a file that
// grows while it is read is refused too.
std::optional<std::string> readRegularFile(const std::string& path, std::size_t maxBytes,
                                           std::string* why = nullptr);

// The lines of a text file named by the user, read as readRegularFile reads
// it, each without its LF.
struct TextLines {
    std::vector<std::string> lines;
    // Not there: a missing file, or a link that leads nowhere.
    bool found = false;
    // There but not read: a folder, a FIFO, a device, a file over the bound,
    // or one that may not be read. `why` says why.
    bool refused = false;
    std::string why;
};
TextLines readTextLines(const std::string& path, std::size_t maxBytes);

// Up to length bytes of the descriptor's file from offset, retrying short
// and interrupted reads: fewer only where the file ends. -1 on an error,
// with errno saying why.
ssize_t readAt(int fd, void* into, std::size_t length, off_t offset);

}  // namespace platform

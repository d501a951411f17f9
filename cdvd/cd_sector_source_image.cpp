#include "cdvd/cd_sector_source_image.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/regular_file.h"
#include "platform/watched_memory_read.h"

namespace ps2_stubs {

namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

CdDiscImage::~CdDiscImage() { close(); }

void CdDiscImage::close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
}

bool CdDiscImage::replacedOnDisk() const {
    struct stat held {};
    struct stat atPath {};
    if (fstat(fileno(file_), &held) != 0) return true;
    // A path with no file now keeps the old one readable: nothing replaced it.
    if (stat(path_.c_str(), &atPath) != 0) return false;
    return !sameFile(held, atPath);
}

bool CdDiscImage::openFor(const std::string& path) {
    if (file_ != nullptr && path == path_) {
        if (!replacedOnDisk()) return true;
        close();
        shortReadReported_ = false;
    }
    if (path != path_) {
        close();
        path_ = path;
        openFailureReported_ = false;
        shortReadReported_ = false;
    }
    // The image is named by the user: only a regular file is taken, checked
    // on the opened descriptor, so a FIFO or a device never holds the reader.
    std::string why;
    platform::RegularFile image = platform::RegularFile::open(path, &why);
    if (image.isOpen()) {
        file_ = ::fdopen(image.descriptor(), "rb");
        if (file_ != nullptr) {
            image.release();
            return true;
        }
        why = std::strerror(errno);
    }
    if (!openFailureReported_) {
        openFailureReported_ = true;
        std::fprintf(stderr, "[cd] the disc image %s cannot be opened (%s)\n", path.c_str(), why.c_str());
        std::fflush(stderr);
    }
    return false;
}

bool CdDiscImage::read(const std::string& path, uint64_t offset, uint8_t* destination, uint64_t length) {
    if (!openFor(path)) return false;
    if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) {
        // A failed seek leaves the stream in doubt; the next read reopens it.
        close();
        return false;
    }
    const size_t got = length != 0 ? platform::readStream(file_, destination, static_cast<size_t>(length)) : 0;
    if (got == length) return true;
    std::clearerr(file_);
    if (!shortReadReported_) {
        shortReadReported_ = true;
        std::fprintf(stderr,
                     "[cd] the disc image %s ends early: %zu of %llu bytes at byte %llu (read failed; "
                     "further short reads are not reported)\n",
                     path.c_str(), got, static_cast<unsigned long long>(length),
                     static_cast<unsigned long long>(offset));
        std::fflush(stderr);
    }
    return false;
}

}  // namespace ps2_stubs

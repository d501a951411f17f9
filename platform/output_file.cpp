/*
 * Opens files for output and tells, when they are closed, whether they were written whole. The
 * descriptor wrapper and the stdio pair both start at openOutput, which picks the flags, turns a
 * refusal into words and hands back a blocking descriptor. Failures are then kept as errno values,
 * the first one winning. The closing call gives the verdict and can remove a cut regular file; the
 * destructor gives none.
 */
#include "platform/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/console_pipe.h"

namespace platform {
namespace {

// The folder part of a path as the user gave it ("." for a bare name).
std::string folderOf(const std::string& path) {
    // The last slash decides: "a/b/c.txt" gives "a/b", "/log" gives "/" rather than an empty
    // string, and "log" gives ".".
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Words for a refused open; errno is the open's.
std::string refusalReason(const std::string& path, int error) {
    struct stat status {};
    const bool there = ::stat(path.c_str(), &status) == 0;
    if (error == ENXIO && there && S_ISFIFO(status.st_mode)) return "no program reads the FIFO";
    if (error == ENXIO && there && S_ISSOCK(status.st_mode)) return "it is a socket";
    if (error == EISDIR) return "it is a folder";
    if (error == ENOENT) {
        struct stat folder {};
        const std::string dir = folderOf(path);
        // With the folder in place, ENOENT has another cause, such as a link into a missing
        // folder, and falls through to the system's words.
        if (::stat(dir.c_str(), &folder) != 0) return "the folder " + dir + " does not exist";
    }
    if (error == ENOTDIR) return "a part of the path " + folderOf(path) + " is not a folder";
    return std::strerror(error);
}

int openFlags(OutputOpen how) {
    const int common = O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    switch (how) {
    case OutputOpen::Append:
        return common | O_APPEND;
    case OutputOpen::CreateNew:
        return common | O_EXCL;
    case OutputOpen::Replace:
        break;
    }
    return common | O_TRUNC;
}

bool isRegularDescriptor(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

int openOutput(const std::string& path, OutputOpen how, std::string* why) {
    if (path.empty()) {
        if (why) *why = "no name given";
        errno = ENOENT;
        return -1;
    }
    // O_NONBLOCK: a FIFO with no reader fails at once (ENXIO) instead of
    // holding the caller until some program opens it for reading.
    const int fd = ::open(path.c_str(), openFlags(how), 0644);
    if (fd < 0) {
        // The stat calls in refusalReason may overwrite errno, so it is saved here and put back
        // for the caller.
        const int error = errno;
        if (why) *why = refusalReason(path, error);
        errno = error;
        return -1;
    }
    // Left non-blocking, a write to a full pipe would fail with EAGAIN instead of waiting for the
    // reader.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      error_(other.error_),
      regular_(other.regular_),
      path_(std::move(other.path_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        error_ = other.error_;
        regular_ = other.regular_;
        path_ = std::move(other.path_);
    }
    return *this;
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
}

OutputFile OutputFile::open(const std::string& path, OutputOpen how, std::string* why) {
    OutputFile file;
    file.fd_ = openOutput(path, how, why);
    // A refused open leaves error_ at 0, so failed() is false here and isOpen() is what tells.
    if (file.fd_ < 0) return file;
    file.path_ = path;
    file.regular_ = isRegularDescriptor(file.fd_);
    return file;
}

bool OutputFile::write(const void* bytes, std::size_t size) {
    if (fd_ < 0 && error_ == 0) error_ = EBADF;
    if (error_ != 0) return false;
    if (!writeAll(fd_, static_cast<const char*>(bytes), size)) error_ = errno != 0 ? errno : EIO;
    return error_ == 0;
}

std::string OutputFile::error() const { return error_ == 0 ? std::string() : writeFailureReason(error_); }

bool OutputFile::close(bool removeIfCut) {
    if (fd_ < 0) return false;
    // fd_ becomes -1 before the result is known, because Linux frees the descriptor even when
    // close fails, and a second close could hit a number already reused. An error reported here
    // counts when no write failed before it.
    if (::close(std::exchange(fd_, -1)) != 0 && error_ == 0) error_ = errno;
    if (error_ != 0 && removeIfCut && regular_) ::unlink(path_.c_str());
    return error_ == 0;
}

std::string writeFailureReason(int error) {
    if (error == EPIPE) return "no program reads it any more";
    return std::strerror(error);
}

void keepFailedWritesFromEndingTheProcess() {
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
}

std::FILE* openOutputStream(const std::string& path, OutputOpen how, std::string* why) {
    const int fd = openOutput(path, how, why);
    if (fd < 0) return nullptr;
    // fdopen does not truncate for "wb"; openFlags has already asked for that.
    std::FILE* stream = ::fdopen(fd, how == OutputOpen::Append ? "ab" : "wb");
    if (stream == nullptr) {
        if (why) *why = std::strerror(errno);
        ::close(fd);
    }
    return stream;
}

bool closeOutputStream(std::FILE* stream, const std::string& path, std::string* why, bool removeIfCut) {
    if (stream == nullptr) return false;
    // Asked before fclose, which takes the descriptor away.
    const bool regular = isRegularDescriptor(::fileno(stream));
    errno = 0;
    int error = std::fflush(stream) != 0 ? errno : 0;
    // The stream's error flag remembers a write that failed before this call. Its errno is lost by
    // now, so EIO stands in and becomes "a write failed" below.
    if (error == 0 && std::ferror(stream)) error = EIO;
    if (std::fclose(stream) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    if (error == 0) return true;
    if (why) *why = error == EIO ? "a write failed" : writeFailureReason(error);
    if (removeIfCut && regular) ::unlink(path.c_str());
    return false;
}

}  // namespace platform

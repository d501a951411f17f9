#include "platform/replaced_console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/console_pipe.h"
#include "platform/output_file.h"

namespace platform {
namespace {

// Written once by replaceConsoleWith before `replaced` is set.
struct KeptConsole {
    int out = -1;
    int err = -1;
    dev_t device = 0;
    ino_t inode = 0;
    std::string linePrefix;  // "[vek] VEK_LOG=<path>: a write failed ("
};
KeptConsole kept;
std::atomic<bool> replaced{false};
std::atomic<bool> failureNamed{false};

// The cookies of the two streams: their descriptors.
int streamDescriptors[2] = {STDOUT_FILENO, STDERR_FILENO};

bool leadsToTheFile(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && status.st_dev == kept.device && status.st_ino == kept.inode;
}

// The write function of the two streams: every byte goes to the descriptor,
// and a write the file does not take goes to the console instead.
ssize_t writeStream(void* cookie, const char* bytes, size_t size) {
    const int stream = *static_cast<const int*>(cookie);
    if (!writeAll(stream, bytes, size) && consoleWriteFailed(stream, stream, errno)) writeAll(stream, bytes, size);
    return ssize_t(size);
}

// Stream on descriptor fd through writeStream, unbuffered; the stream given
// (made unbuffered) when one cannot be made.
std::FILE* checkedStream(int* cookie, std::FILE* plain) {
    cookie_io_functions_t io{};
    io.write = &writeStream;
    std::FILE* stream = ::fopencookie(cookie, "w", io);
    if (stream == nullptr) stream = plain;
    std::setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

}  // namespace

bool replaceConsoleWith(const std::string& path, const std::string& label, std::string* why) {
    const int file = openOutput(path, OutputOpen::Replace, why);
    if (file < 0) return false;
    std::fflush(stdout);
    std::fflush(stderr);
    kept.out = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    kept.err = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (::dup2(file, STDOUT_FILENO) < 0) {
        if (why) *why = std::strerror(errno);
        ::close(file);
        for (int* copy : {&kept.out, &kept.err}) {
            if (*copy >= 0) ::close(*copy);
            *copy = -1;
        }
        return false;
    }
    ::close(file);
    ::dup2(STDOUT_FILENO, STDERR_FILENO);
    struct stat status {};
    ::fstat(STDOUT_FILENO, &status);
    kept.device = status.st_dev;
    kept.inode = status.st_ino;
    kept.linePrefix = "[vek] " + label + "=" + path + ": a write failed (";
    stdout = checkedStream(&streamDescriptors[0], stdout);
    stderr = checkedStream(&streamDescriptors[1], stderr);
    replaced.store(true);
    return true;
}

bool consoleWriteFailed(int stream, int fd, int error) {
    if (!replaced.load()) return false;
    const int console = stream == STDOUT_FILENO ? kept.out : kept.err;
    if (console < 0) return false;
    if (!failureNamed.exchange(true)) {
        const std::string line =
            kept.linePrefix + writeFailureReason(error) + "); the log is cut there, the output goes on here\n";
        if (kept.err >= 0) writeAll(kept.err, line.data(), line.size());
        if (kept.out >= 0 && leadsToTheFile(STDOUT_FILENO)) ::dup2(kept.out, STDOUT_FILENO);
        if (kept.err >= 0 && leadsToTheFile(STDERR_FILENO)) ::dup2(kept.err, STDERR_FILENO);
    }
    if (leadsToTheFile(fd)) ::dup2(console, fd);
    return !leadsToTheFile(fd);
}

}  // namespace platform

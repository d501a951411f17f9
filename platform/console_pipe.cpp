/*
 * Puts a pipe in place of a descriptor and later undoes it, with a write loop for passing the
 * bytes on.
 */
#include "platform/console_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

std::optional<PipedDescriptor> pipeDescriptor(int fd) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
    fcntl(ends[1], F_SETPIPE_SZ, 65536);
    PipedDescriptor piped;
    piped.readEnd = ends[0];
    // Asks for number 3 or higher, so the copy never lands on a standard descriptor that happens
    // to be closed.
    piped.consoleCopy = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (dup2(ends[1], fd) < 0) {
        close(ends[0]);
        close(ends[1]);
        if (piped.consoleCopy >= 0) close(piped.consoleCopy);
        return std::nullopt;
    }
    // From here fd is the write end this function leaves open; a second one would keep the reader
    // from ever seeing the end.
    close(ends[1]);
    return piped;
}

void unpipeDescriptor(int fd, int consoleCopy) {
    if (consoleCopy >= 0) {
        dup2(consoleCopy, fd);
    } else {
        close(fd);
    }
}

bool writeAll(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        const ssize_t done = write(fd, bytes, count);
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (done == 0) {
            // No progress and no error: the device is full.
            errno = ENOSPC;
            return false;
        }
        bytes += done;
        count -= size_t(done);
    }
    return true;
}

}  // namespace platform

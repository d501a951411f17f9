#include "app/process_setup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/env_switch.h"
#include "platform/regular_file.h"

namespace {
constexpr const char* kBuiltInSerial = "SLUS-28514";
}

void redirectConsoleToLogFile() {
    if (!platform::envIsNonEmpty("VEK_LOG")) return;
    const char* path = platform::envValue("VEK_LOG");
    const int file = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) {
        std::fprintf(stderr, "[vek] VEK_LOG=%s: cannot be opened (%s); the output stays on the console\n", path,
                     std::strerror(errno));
        return;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const bool moved = ::dup2(file, STDOUT_FILENO) >= 0;
    ::close(file);
    if (!moved) return;
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    ::dup2(STDOUT_FILENO, STDERR_FILENO);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}

std::string discImageProblem(const std::string& path) {
    constexpr off_t kDescriptorOffset = 16 * 2048;
    std::string why;
    const platform::RegularFile file = platform::RegularFile::open(path, &why);
    if (!file.isOpen()) return "cannot be opened (" + why + ")";
    unsigned char head[6] = {};
    const ssize_t got = platform::readAt(file.descriptor(), head, sizeof(head), kDescriptorOffset);
    if (got < 0) return std::string("cannot be read (") + std::strerror(errno) + ")";
    // Any volume descriptor type (primary 1, boot record 0, ...) may come
    // first; its standard identifier is what marks the image.
    if (got != ssize_t(sizeof(head)) || std::memcmp(head + 1, "CD001", 5) != 0) {
        return "not an ISO 9660 image (no volume descriptor at sector 16)";
    }
    return {};
}

void announceDiscSerial() {
    if (!platform::envIsNonEmpty("VEKGS_SERIAL")) setenv("VEKGS_SERIAL", kBuiltInSerial, 1);
    std::printf("[vek] disc %s\n", kBuiltInSerial);
    std::fflush(stdout);
}

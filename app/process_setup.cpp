/*
 * Prepares the process's console and environment, and checks a disc image by reading a few bytes
 * of it. The functions share only the built-in serial.
 */
#include "app/process_setup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/env_switch.h"
#include "platform/regular_file.h"
#include "platform/replaced_console.h"

namespace {
constexpr const char* kBuiltInSerial = "SLUS-28514";
}

void redirectConsoleToLogFile() {
    if (!platform::envIsNonEmpty("VEK_LOG")) return;
    const char* path = platform::envValue("VEK_LOG");
    std::string why;
    if (!platform::replaceConsoleWith(path, "VEK_LOG", &why)) {
        std::fprintf(stderr, "[vek] VEK_LOG=%s: cannot be opened (%s); the output stays on the console\n", path,
                     why.c_str());
    }
}

std::string discImageProblem(const std::string& path) {
    // Sector 16 of 2048 bytes each starts at byte 32768. Byte 0 there is the descriptor's type and
    // bytes 1 to 5 its identifier, hence a six-byte read.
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
        // A file shorter than 32,774 bytes also ends here, because its read comes back short.
        return "not an ISO 9660 image (no volume descriptor at sector 16)";
    }
    return {};
}

void announceDiscSerial() {
    // The overwrite flag must be 1: with 0, a variable that exists but is empty would stay empty.
    if (!platform::envIsNonEmpty("VEKGS_SERIAL")) setenv("VEKGS_SERIAL", kBuiltInSerial, 1);
    std::printf("[vek] disc %s\n", kBuiltInSerial);
    std::fflush(stdout);
}

/*
 * Decides from the environment whether sector reads are timed, and prints the slow ones.
 */
#include <cstdio>

#include "cdvd/cd_sector_source.h"
#include "platform/env_switch.h"

namespace ps2_stubs {

bool CdReadTiming::enabled() {
    static const bool on = platform::envExists("VEK_CDTEMPI") || platform::envExists("VEK_TEMPI");
    return on;
}

void CdReadTiming::report(uint64_t length, uint64_t offset, double milliseconds) {
    // Length is cut to whole KB, and a MB is 1,048,576 bytes: offset 3,145,728 prints as 3.0.
    std::fprintf(stderr, "[cd] read %zu KB at %.1f MB: %.1f ms\n", static_cast<size_t>(length / 1024),
                 static_cast<double>(offset) / 1048576.0, milliseconds);
    std::fflush(stderr);
}

}  // namespace ps2_stubs

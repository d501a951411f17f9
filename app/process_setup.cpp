#include "app/process_setup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/env_switch.h"

namespace {
constexpr const char* kBuiltInSerial = "SLUS-28514";
}

void redirectConsoleToLogFile() {
    if (!platform::envIsNonEmpty("VEK_LOG")) return;
    const int file = ::open(platform::envValue("VEK_LOG"), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    const bool moved = ::dup2(file, STDOUT_FILENO) >= 0;
    ::close(file);
    if (!moved) return;
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    ::dup2(STDOUT_FILENO, STDERR_FILENO);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}

void announceDiscSerial() {
    if (!platform::envIsNonEmpty("VEKGS_SERIAL")) setenv("VEKGS_SERIAL", kBuiltInSerial, 1);
    std::printf("[vek] disc %s\n", kBuiltInSerial);
    std::fflush(stdout);
}

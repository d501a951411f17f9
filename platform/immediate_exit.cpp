#include "platform/immediate_exit.h"

#include <unistd.h>

#include <cstdio>

namespace platform {

void endProcessImmediately(int code) {
    // _exit skips stdio's own flushing, so it is done here first.
    std::fflush(nullptr);
    _exit(code);
}

}  // namespace platform

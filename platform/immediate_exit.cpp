#include "platform/immediate_exit.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace platform {

namespace {
std::atomic<void (*)()> beforeImmediateEnd{nullptr};
}  // namespace

void setBeforeImmediateEnd(void (*hook)()) { beforeImmediateEnd.store(hook); }

void endProcessImmediately(int code) {
    // _exit skips stdio's own flushing, so it is done here first.
    std::fflush(nullptr);
    if (void (*hook)() = beforeImmediateEnd.load()) hook();
    _exit(code);
}

}  // namespace platform

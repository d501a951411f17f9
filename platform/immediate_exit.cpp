/*
 * Ends the process in a fixed order: finishing steps, stdio flush, one last hook, then _exit. The
 * callbacks sit in atomics, so registering them takes no lock.
 */
#include "platform/immediate_exit.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace platform {

namespace {
std::atomic<void (*)()> beforeImmediateEnd{nullptr};
constexpr int kFinishingSteps = 8;
std::atomic<void (*)()> finishingSteps[kFinishingSteps];
}  // namespace

void setBeforeImmediateEnd(void (*hook)()) { beforeImmediateEnd.store(hook); }

void addFinishingStep(void (*step)()) {
    for (std::atomic<void (*)()>& slot : finishingSteps) {
        void (*empty)() = nullptr;
        // A failed exchange loads the slot's occupant into empty, which is how a repeated step is
        // recognised.
        if (slot.compare_exchange_strong(empty, step) || empty == step) return;
    }
}

void endProcessImmediately(int code) {
    for (std::atomic<void (*)()>& slot : finishingSteps) {
        if (void (*step)() = slot.load()) step();
    }
    // _exit skips stdio's own flushing, so it is done here first.
    std::fflush(nullptr);
    if (void (*hook)() = beforeImmediateEnd.load()) hook();
    _exit(code);
}

}  // namespace platform

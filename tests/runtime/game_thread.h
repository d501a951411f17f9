#pragma once
// Runs a test body on a thread of its own marked as the one that runs EE
// code (GuestMemory::markEeThread), and waits for it to end.

#include <functional>
#include <thread>

#include "runtime/guest_memory.h"

namespace vektest {

inline void onGameThread(const std::function<void()>& body) {
    std::thread game([&] {
        GuestMemory::markEeThread();
        body();
    });
    game.join();
}

}  // namespace vektest

#include "platform/host_thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

// The nice value of an "above normal" thread: ahead of ordinary threads
// without starving them.
constexpr int kAboveNormalNice = -5;
constexpr int kNormalNice = 0;
// One step below normal: the diagnostics' own threads.
constexpr int kBelowNormalNice = 5;

bool setCurrentThreadNice(int nice) {
    // On Linux the nice value belongs to each thread, addressed by its id.
    return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice) == 0;
}

}  // namespace

bool setCurrentThreadName(std::string_view name) {
    char text[kThreadNameMaxLength + 1] = {};
    std::memcpy(text, name.data(), std::min(name.size(), kThreadNameMaxLength));
    return pthread_setname_np(pthread_self(), text) == 0;
}

bool raiseCurrentThreadPriority() { return setCurrentThreadNice(kAboveNormalNice); }

bool setCurrentThreadNormalPriority() { return setCurrentThreadNice(kNormalNice); }

bool lowerCurrentThreadPriority() { return setCurrentThreadNice(kBelowNormalNice); }

}  // namespace platform

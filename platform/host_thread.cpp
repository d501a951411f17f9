#include "platform/host_thread.h"

#include <pthread.h>
#include <sched.h>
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

bool setCurrentThreadPreferredProcessor(unsigned index) {
    // The process's own set (its first thread's), so that a thread started by
    // an already bound thread still sees every processor.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(getpid(), sizeof allowed, &allowed) != 0) return false;
    unsigned seen = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        if (seen++ != index) continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        return pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
    }
    return false;
}

}  // namespace platform

#include "platform/thread_sampler.h"

#include <dirent.h>
#include <link.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

constexpr int kSampleSignal = SIGPROF;
constexpr size_t kRingSize = 1 << 16;
constexpr size_t kStackBytes = 2048;

struct Slot {
    std::atomic<uint64_t> sequence{0};  // the write number + 1 once written
    ThreadSample sample;
};
Slot ring[kRingSize];
std::atomic<uint64_t> written{0};
uint64_t drained = 0;
std::atomic<bool> callers{false};
ImageRange image;
std::atomic<bool> handlerInstalled{false};

uint64_t callerOnStack(uint64_t stackPointer) {
    uint64_t words[kStackBytes / 8];
    iovec local{words, sizeof words};
    iovec remote{reinterpret_cast<void*>(stackPointer), sizeof words};
    // A read through the kernel fails cleanly where the stack ends.
    const ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    for (ssize_t k = 0; k < got / 8; ++k) {
        if (image.contains(words[k])) return words[k];
    }
    return 0;
}

void onSampleSignal(int, siginfo_t*, void* context) {
    const int savedErrno = errno;
    const auto* uc = static_cast<const ucontext_t*>(context);
    ThreadSample sample;
    sample.threadId = uint32_t(syscall(SYS_gettid));
    sample.address = uint64_t(uc->uc_mcontext.gregs[REG_RIP]);
    if (callers.load(std::memory_order_relaxed) && !image.contains(sample.address)) {
        sample.caller = callerOnStack(uint64_t(uc->uc_mcontext.gregs[REG_RSP]));
    }
    const uint64_t n = written.fetch_add(1, std::memory_order_relaxed);
    Slot& slot = ring[n % kRingSize];
    slot.sample = sample;
    slot.sequence.store(n + 1, std::memory_order_release);
    errno = savedErrno;
}

int onModule(dl_phdr_info* info, size_t, void* data) {
    auto* modules = static_cast<std::vector<LoadedModule>*>(data);
    LoadedModule module;
    const char* name = info->dlpi_name != nullptr && info->dlpi_name[0] != '\0' ? info->dlpi_name : "(program)";
    const char* slash = std::strrchr(name, '/');
    module.name = slash != nullptr ? slash + 1 : name;
    module.base = info->dlpi_addr;
    uint64_t end = 0;
    for (int k = 0; k < info->dlpi_phnum; ++k) {
        const ElfW(Phdr)& header = info->dlpi_phdr[k];
        if (header.p_type == PT_LOAD) end = std::max<uint64_t>(end, header.p_vaddr + header.p_memsz);
    }
    module.size = end;
    modules->push_back(module);
    return 0;
}

}  // namespace

struct ThreadSampler::Timer {
    uint32_t threadId;
    timer_t timer;
};

std::vector<LoadedModule> loadedModules() {
    std::vector<LoadedModule> modules;
    dl_iterate_phdr(onModule, &modules);
    return modules;
}

ImageRange programImage() {
    const std::vector<LoadedModule> modules = loadedModules();
    if (modules.empty()) return {};
    return {modules[0].base, modules[0].base + modules[0].size};
}

std::vector<uint32_t> processThreadIds() {
    std::vector<uint32_t> ids;
    if (DIR* folder = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(folder)) {
            if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9') ids.push_back(uint32_t(std::atoi(entry->d_name)));
        }
        closedir(folder);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

int64_t threadCpuTime(uint32_t threadId) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%u/stat", threadId);
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) return -1;
    char text[1024] = {};
    const size_t got = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[got] = '\0';
    // Fields after the name's closing parenthesis: state is field 3, utime 14, stime 15.
    const char* after = std::strrchr(text, ')');
    if (after == nullptr) return -1;
    unsigned long long user = 0, system = 0;
    if (std::sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2) return -1;
    const long ticks = sysconf(_SC_CLK_TCK);
    return int64_t((user + system) * 10'000'000ull / uint64_t(ticks > 0 ? ticks : 100));
}

ThreadSampler::ThreadSampler(bool lookForCallers) {
    image = programImage();
    callers.store(lookForCallers);
    if (!handlerInstalled.exchange(true)) {
        struct sigaction action {};
        action.sa_sigaction = onSampleSignal;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(kSampleSignal, &action, nullptr);
    }
}

ThreadSampler::~ThreadSampler() {
    for (Timer* timer : timers_) {
        timer_delete(timer->timer);
        delete timer;
    }
}

bool ThreadSampler::isSampled(uint32_t threadId) const {
    return std::any_of(timers_.begin(), timers_.end(), [&](const Timer* t) { return t->threadId == threadId; });
}

bool ThreadSampler::sample(uint32_t threadId, int64_t periodNs) {
    if (isSampled(threadId)) return true;
    sigevent event {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = kSampleSignal;
    event._sigev_un._tid = pid_t(threadId);
    timer_t id;
    if (timer_create(CLOCK_MONOTONIC, &event, &id) != 0) return false;
    itimerspec period {};
    period.it_interval.tv_sec = periodNs / 1'000'000'000;
    period.it_interval.tv_nsec = periodNs % 1'000'000'000;
    period.it_value = period.it_interval;
    timer_settime(id, 0, &period, nullptr);
    timers_.push_back(new Timer{threadId, id});
    return true;
}

void ThreadSampler::stop(uint32_t threadId) {
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if ((*it)->threadId != threadId) continue;
        timer_delete((*it)->timer);
        delete *it;
        timers_.erase(it);
        return;
    }
}

void ThreadSampler::drain(std::vector<ThreadSample>& out) {
    const uint64_t end = written.load(std::memory_order_acquire);
    if (end - drained > kRingSize) drained = end - kRingSize;  // overrun: the oldest are lost
    for (; drained < end; ++drained) {
        Slot& slot = ring[drained % kRingSize];
        if (slot.sequence.load(std::memory_order_acquire) != drained + 1) break;  // still being written
        out.push_back(slot.sample);
    }
}

}  // namespace platform

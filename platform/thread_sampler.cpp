#include "platform/thread_sampler.h"

#include <dirent.h>
#include <fcntl.h>
#include <link.h>
#include <linux/perf_event.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

constexpr int kSampleSignal = SIGPROF;
constexpr size_t kRingSize = 1 << 16;
constexpr size_t kStackBytes = 2048;
// Data pages of a counter's ring (a power of two): room for more than a
// second of plain samples, or some 60 ms of samples with their stack tops,
// where the sampling thread drains every few milliseconds.
constexpr size_t kPlainRingPages = 8;
constexpr size_t kStackRingPages = 32;
constexpr size_t kLongestRecord = 8192;
constexpr int64_t kBacklogPeriods = 4;
// Set once the system refused a counter for want of permission or support:
// later threads go to the signal at once.
std::atomic<bool> countersRefused{false};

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

// The first of a copy of the stack top's words that is an address in the
// program: the nearest return into it. 0 when none is.
uint64_t callerAmong(const uint8_t* words, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        uint64_t word = 0;
        std::memcpy(&word, words + k * 8, 8);
        if (image.contains(word)) return word;
    }
    return 0;
}

uint64_t callerOnStack(uint64_t stackPointer) {
    uint64_t words[kStackBytes / 8];
    iovec local{words, sizeof words};
    iovec remote{reinterpret_cast<void*>(stackPointer), sizeof words};
    // A read through the kernel fails cleanly where the stack ends.
    const ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    return got > 0 ? callerAmong(reinterpret_cast<const uint8_t*>(words), size_t(got) / 8) : 0;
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
    uint32_t threadId = 0;
    bool counter = false;  // a kernel counter (fd, ring) rather than the signal
    int fd = -1;
    void* ring = nullptr;
    size_t ringBytes = 0;
    // The signal's way: the thread's processor clock, its stat file (which
    // says whether it runs), its period and the processor time at which its
    // next sample is due.
    clockid_t clock{};
    int statFd = -1;
    int64_t periodNs = 0;
    int64_t dueNs = 0;
};

namespace {

// The clock of one thread's processor time, for a thread of this process.
clockid_t threadCpuClock(uint32_t threadId) {
    constexpr unsigned kSchedClock = 2, kPerThread = 4;
    return clockid_t((~unsigned(threadId) << 3) | kSchedClock | kPerThread);
}

// The text of a small /proc file, cut to room - 1 bytes and ended with a NUL.
bool readSmallFile(const char* path, char* text, size_t room) {
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) return false;
    const size_t got = std::fread(text, 1, room - 1, file);
    std::fclose(file);
    text[got] = '\0';
    return true;
}

int64_t clockNanoseconds(clockid_t clock) {
    timespec now{};
    if (clock_gettime(clock, &now) != 0) return -1;
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Whether the thread of an open stat file is running or ready to (state R),
// rather than waiting.
bool runsNow(int statFd) {
    char text[512];
    const ssize_t got = pread(statFd, text, sizeof text - 1, 0);
    if (got <= 0) return false;
    text[got] = '\0';
    const char* after = std::strrchr(text, ')');
    return after != nullptr && after[1] == ' ' && after[2] == 'R';
}

}  // namespace

std::string threadName(uint32_t threadId) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%u/comm", threadId);
    char text[64];
    if (!readSmallFile(path, text, sizeof text)) return {};
    std::string name(text);
    while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
    return name;
}

bool blocksSampleSignal(uint32_t threadId) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%u/status", threadId);
    char text[4096];
    if (!readSmallFile(path, text, sizeof text)) return false;
    const char* line = std::strstr(text, "\nSigBlk:");
    if (line == nullptr) return false;
    const unsigned long long blocked = std::strtoull(line + 8, nullptr, 16);
    return (blocked >> (kSampleSignal - 1)) & 1;
}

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
    char text[1024];
    if (!readSmallFile(path, text, sizeof text)) return -1;
    // Fields after the name's closing parenthesis: state is field 3, utime 14, stime 15.
    const char* after = std::strrchr(text, ')');
    if (after == nullptr) return -1;
    unsigned long long user = 0, system = 0;
    if (std::sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2) return -1;
    const long ticks = sysconf(_SC_CLK_TCK);
    return int64_t((user + system) * 10'000'000ull / uint64_t(ticks > 0 ? ticks : 100));
}

int64_t threadCpuNanoseconds(uint32_t threadId) { return clockNanoseconds(threadCpuClock(threadId)); }

ThreadSampler::ThreadSampler(bool lookForCallers, SampleWay way)
    : lookForCallers_(lookForCallers), way_(way), processId_(getpid()) {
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

void ThreadSampler::release(Timer* timer) {
    if (timer->counter) {
        munmap(timer->ring, timer->ringBytes);
        close(timer->fd);
    } else {
        close(timer->statFd);
    }
    delete timer;
}

ThreadSampler::~ThreadSampler() {
    for (Timer* timer : timers_) release(timer);
}

bool ThreadSampler::isSampled(uint32_t threadId) const {
    return std::any_of(timers_.begin(), timers_.end(), [&](const Timer* t) { return t->threadId == threadId; });
}

bool ThreadSampler::sampledByCounter(uint32_t threadId) const {
    return std::any_of(timers_.begin(), timers_.end(),
                       [&](const Timer* t) { return t->threadId == threadId && t->counter; });
}

bool ThreadSampler::openCounter(Timer& timer, int64_t periodNs) {
    if (countersRefused.load(std::memory_order_relaxed)) return false;
    perf_event_attr attr{};
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_SOFTWARE;
    attr.config = PERF_COUNT_SW_TASK_CLOCK;  // the thread's processor time, in nanoseconds
    attr.sample_period = uint64_t(periodNs);
    attr.sample_type = PERF_SAMPLE_IP | PERF_SAMPLE_TID;
    if (lookForCallers_) {
        attr.sample_type |= PERF_SAMPLE_STACK_USER;
        attr.sample_stack_user = kStackBytes;
    }
    attr.exclude_kernel = 1;  // the program's own addresses only, as the signal sees them
    attr.exclude_hv = 1;
    const int fd = int(syscall(SYS_perf_event_open, &attr, pid_t(timer.threadId), -1, -1, PERF_FLAG_FD_CLOEXEC));
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM || errno == ENOSYS || errno == EOPNOTSUPP) countersRefused.store(true);
        return false;
    }
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t bytes = page * (1 + (lookForCallers_ ? kStackRingPages : kPlainRingPages));
    void* ring = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (ring == MAP_FAILED) {
        close(fd);
        return false;
    }
    timer.counter = true;
    timer.fd = fd;
    timer.ring = ring;
    timer.ringBytes = bytes;
    return true;
}

bool ThreadSampler::armSignal(Timer& timer, int64_t periodNs) {
    if (blocksSampleSignal(timer.threadId)) return false;
    timer.clock = threadCpuClock(timer.threadId);
    const int64_t now = clockNanoseconds(timer.clock);
    if (now < 0) return false;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%u/stat", timer.threadId);
    timer.statFd = open(path, O_RDONLY | O_CLOEXEC);
    if (timer.statFd < 0) return false;
    timer.counter = false;
    timer.periodNs = periodNs;
    timer.dueNs = now + periodNs;
    return true;
}

void ThreadSampler::pace() {
    for (Timer* timer : timers_) {
        if (timer->counter) continue;
        const int64_t now = clockNanoseconds(timer->clock);
        if (now < timer->dueNs) continue;  // not due, or the thread has ended
        // A waiting thread is left alone: the signal would end its wait.
        if (!runsNow(timer->statFd)) continue;
        if (syscall(SYS_tgkill, processId_, pid_t(timer->threadId), kSampleSignal) != 0) continue;
        // The next sample a period on, with a backlog of a few periods at
        // most: a thread seldom found running is sampled at each pace that
        // finds it so until it has caught up.
        timer->dueNs = std::max(timer->dueNs + timer->periodNs, now - kBacklogPeriods * timer->periodNs);
    }
}

bool ThreadSampler::sample(uint32_t threadId, int64_t periodNs) {
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if ((*it)->threadId != threadId) continue;
        if ((*it)->counter || !blocksSampleSignal(threadId)) return true;
        // The thread has blocked the signal since: try again from the start.
        stop(threadId);
        break;
    }
    auto* timer = new Timer;
    timer->threadId = threadId;
    if ((way_ == SampleWay::Counters && openCounter(*timer, periodNs)) || armSignal(*timer, periodNs)) {
        timers_.push_back(timer);
        return true;
    }
    delete timer;
    return false;
}

void ThreadSampler::stop(uint32_t threadId) {
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        Timer* timer = *it;
        if (timer->threadId != threadId) continue;
        if (timer->counter) readCounter(*timer, stopped_);
        release(timer);
        timers_.erase(it);
        return;
    }
}

void ThreadSampler::readCounter(Timer& timer, std::vector<ThreadSample>& out) {
    auto* meta = static_cast<perf_event_mmap_page*>(timer.ring);
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    auto* data = static_cast<const uint8_t*>(timer.ring) + (meta->data_offset != 0 ? meta->data_offset : page);
    const uint64_t size = meta->data_size != 0 ? meta->data_size : timer.ringBytes - page;
    const uint64_t head = __atomic_load_n(&meta->data_head, __ATOMIC_ACQUIRE);
    uint64_t tail = meta->data_tail;
    auto copyOut = [&](void* to, uint64_t from, size_t length) {
        auto* bytes = static_cast<uint8_t*>(to);
        for (size_t done = 0; done < length;) {
            const uint64_t at = (from + done) % size;
            const size_t piece = std::min<size_t>(length - done, size_t(size - at));
            std::memcpy(bytes + done, data + at, piece);
            done += piece;
        }
    };
    alignas(8) uint8_t record[kLongestRecord];
    while (head - tail >= sizeof(perf_event_header)) {
        perf_event_header header;
        copyOut(&header, tail, sizeof header);
        if (header.size < sizeof header || header.size > head - tail) break;
        if (header.type == PERF_RECORD_SAMPLE && header.size <= sizeof record) {
            copyOut(record, tail, header.size);
            // ip, pid and tid, then (with callers) the stack's size, bytes and dumped length.
            const uint8_t* at = record + sizeof header;
            const uint8_t* end = record + header.size;
            ThreadSample sample;
            sample.threadId = timer.threadId;
            if (end - at >= 16) {
                std::memcpy(&sample.address, at, 8);
                at += 16;
                if (lookForCallers_ && !image.contains(sample.address) && end - at >= 8) {
                    uint64_t stackSize = 0;
                    std::memcpy(&stackSize, at, 8);
                    at += 8;
                    if (stackSize <= uint64_t(end - at) && stackSize > 0 && uint64_t(end - at) - stackSize >= 8) {
                        uint64_t dumped = 0;
                        std::memcpy(&dumped, at + stackSize, 8);
                        sample.caller = callerAmong(at, size_t(std::min(dumped, stackSize) / 8));
                    }
                }
                out.push_back(sample);
            }
        }
        tail += header.size;
    }
    __atomic_store_n(&meta->data_tail, tail, __ATOMIC_RELEASE);
}

void ThreadSampler::drain(std::vector<ThreadSample>& out) {
    out.insert(out.end(), stopped_.begin(), stopped_.end());
    stopped_.clear();
    for (Timer* timer : timers_) {
        if (timer->counter) readCounter(*timer, out);
    }
    const uint64_t end = written.load(std::memory_order_acquire);
    if (end - drained > kRingSize) drained = end - kRingSize;  // overrun: the oldest are lost
    for (; drained < end; ++drained) {
        Slot& slot = ring[drained % kRingSize];
        if (slot.sequence.load(std::memory_order_acquire) != drained + 1) break;  // still being written
        out.push_back(slot.sample);
    }
}

}  // namespace platform

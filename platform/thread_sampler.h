#pragma once
// Sampling of the process's threads, once per period of each thread's own
// processor time. Where the system allows it, a processor-clock counter of the
// kernel writes each sample (the instruction address and, when callers are
// wanted, the top of the stack) into a ring of its own, without interrupting
// the thread: that samples every thread whatever its signal mask, and cuts no
// wait of it short. Otherwise the owner calls pace() about once a period:
// each thread whose processor time has grown by a period since its last
// sample, and that is running, is sent a signal whose handler records the
// interrupted address (and, outside the program's own image, the first stack
// word that points into it) into a lock-free ring. That reaches the rate of
// the counters, where a timer on the thread's processor clock would fire only
// at the scheduler's ticks (at 250 Hz, a sample per 4 ms at best); a thread
// that blocks that signal cannot be sampled then. A waiting thread is sent
// no signal, so the sampling never wakes it.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct ThreadSample {
    uint32_t threadId = 0;
    uint64_t address = 0;
    uint64_t caller = 0;  // 0 when none was looked for or found
};

// The program's own image: its load address and the end of its last loaded segment.
struct ImageRange {
    uint64_t base = 0;
    uint64_t end = 0;
    bool contains(uint64_t address) const { return address >= base && address < end; }
};
ImageRange programImage();

struct LoadedModule {
    std::string name;
    uint64_t base = 0;
    uint64_t size = 0;
};
std::vector<LoadedModule> loadedModules();

// The ids of the process's threads (its task folder).
std::vector<uint32_t> processThreadIds();
// A thread's processor time (user + system) in 100 ns units; -1 when unknown.
int64_t threadCpuTime(uint32_t threadId);
// A thread of this process's processor time from its own clock, in
// nanoseconds; -1 when it has ended.
int64_t threadCpuNanoseconds(uint32_t threadId);
// A thread's name (its comm); empty when unknown.
std::string threadName(uint32_t threadId);
// True when the thread blocks the sampling signal.
bool blocksSampleSignal(uint32_t threadId);

// How threads may be sampled: by the kernel's counters where allowed (else by
// the signal), or by the signal only.
enum class SampleWay { Counters, SignalOnly };

class ThreadSampler {
public:
    // lookForCallers: a sample outside the image also looks for its caller.
    explicit ThreadSampler(bool lookForCallers, SampleWay way = SampleWay::Counters);
    ~ThreadSampler();
    ThreadSampler(const ThreadSampler&) = delete;
    ThreadSampler& operator=(const ThreadSampler&) = delete;
    // Samples the thread once per period of its processor time; false when it
    // cannot be sampled (no counter allowed, and the thread has ended or
    // blocks the signal). Sampling an already sampled thread only checks that
    // its signal still reaches it.
    bool sample(uint32_t threadId, int64_t periodNs);
    // Sends the signal to each thread sampled by it that is due and running;
    // to be called about once a period (a counter needs no pacing).
    void pace();
    // Stops sampling the thread; the samples it took are still drained.
    void stop(uint32_t threadId);
    bool isSampled(uint32_t threadId) const;
    // True when the thread is sampled by a kernel counter (no signal).
    bool sampledByCounter(uint32_t threadId) const;
    // Moves the samples taken since the last call into out.
    void drain(std::vector<ThreadSample>& out);

private:
    struct Timer;
    // Ends a thread's sampling: its counter's ring and descriptor, or its timer.
    static void release(Timer* timer);
    bool lookForCallers_;
    SampleWay way_;
    int processId_;
    std::vector<Timer*> timers_;
    std::vector<ThreadSample> stopped_;  // read from counters being stopped
    bool openCounter(Timer& timer, int64_t periodNs);
    bool armSignal(Timer& timer, int64_t periodNs);
    void readCounter(Timer& timer, std::vector<ThreadSample>& out);
};

}  // namespace platform

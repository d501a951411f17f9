#pragma once
// Sampling of the process's threads: a per-thread timer signal interrupts a
// thread, and its handler records the interrupted instruction address (and,
// outside the program's own image, the first stack word that points into it)
// into a lock-free ring that the sampling thread drains.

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

class ThreadSampler {
public:
    // lookForCallers: a sample outside the image also looks for its caller.
    explicit ThreadSampler(bool lookForCallers);
    ~ThreadSampler();
    // Samples the thread every period (a timer of its own); false when the
    // timer could not be made. Sampling an already sampled thread does nothing.
    bool sample(uint32_t threadId, int64_t periodNs);
    void stop(uint32_t threadId);
    bool isSampled(uint32_t threadId) const;
    // Moves the samples taken since the last call into out.
    void drain(std::vector<ThreadSample>& out);

private:
    struct Timer;
    std::vector<Timer*> timers_;
};

}  // namespace platform

#include "diag/profiler.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "diag/frame_counters.h"
#include "renderer/raster_backend.h"
#include "renderer/counters.h"
#include "input/pad_state.h"
#include "kernel/ee_scheduler.h"
#include "platform/env_switch.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"
#include "platform/crash_signals.h"
#include "platform/thread_sampler.h"
#include "runtime/ps2_runtime.h"
#include "runtime/timing_counters.h"
#include "vif/vif_stats.h"
#include "vu/vu_stats.h"

namespace Profiler {

namespace {

using Counts = std::map<uint32_t, std::map<uint64_t, uint32_t>>;

std::mutex profileMutex;
Counts samples;
Counts outsideByCaller;
// Threads of the sampled set that could not be sampled at the last refresh
// (thread id -> name): named in the profile, so that no thread goes missing
// from it unsaid.
std::map<uint32_t, std::string> unsampled;
std::atomic<bool> running{false};

constexpr int64_t kRefreshNs = 1'000'000'000;
constexpr int64_t kBusyWriteNs = 10'000'000'000;
constexpr int64_t kBusyGrowth = 2'500'000;  // 100 ns units: a quarter of a second
constexpr size_t kBusyThreads = 3;
constexpr const char* kBusyFile = "logs/profile-last.txt";

void samplingThread(bool busy) {
    platform::setCurrentThreadName("vek-profiler");
    if (busy) platform::raiseCurrentThreadPriority();
    const uint32_t self = uint32_t(platform::currentThreadId());
    platform::ThreadSampler sampler(busy);
    const int64_t period = busy ? 2'000'000 : 1'000'000;
    std::map<uint32_t, int64_t> lastCpu;
    std::vector<uint32_t> sampled;
    int64_t lastRefresh = 0;
    int64_t lastWrite = platform::monotonicNanoseconds();
    std::vector<platform::ThreadSample> taken;
    for (;;) {
        const int64_t now = platform::monotonicNanoseconds();
        if (lastRefresh == 0 || now - lastRefresh > kRefreshNs) {
            lastRefresh = now;
            const std::vector<uint32_t> threads = platform::processThreadIds();
            std::vector<uint32_t> wanted;
            if (!busy) {
                for (uint32_t id : threads) {
                    if (id != self) wanted.push_back(id);
                }
                // An ended thread's counter is closed; its samples stay.
                for (uint32_t id : sampled) {
                    if (!std::binary_search(threads.begin(), threads.end(), id)) sampler.stop(id);
                }
            } else {
                std::vector<std::pair<int64_t, uint32_t>> growth;
                for (uint32_t id : threads) {
                    if (id == self) continue;
                    const int64_t cpu = platform::threadCpuTime(id);
                    if (cpu < 0) continue;
                    const auto seen = lastCpu.find(id);
                    if (seen != lastCpu.end() && cpu > seen->second) growth.emplace_back(cpu - seen->second, id);
                    lastCpu[id] = cpu;
                }
                std::stable_sort(growth.begin(), growth.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
                std::vector<uint32_t> chosen;
                for (const auto& [grew, id] : growth) {
                    if (grew < kBusyGrowth || chosen.size() == kBusyThreads) break;
                    chosen.push_back(id);
                }
                for (uint32_t id : threads) {
                    if (std::find(chosen.begin(), chosen.end(), id) == chosen.end()) sampler.stop(id);
                }
                wanted = chosen;
            }
            std::map<uint32_t, std::string> missed;
            sampled.clear();
            for (uint32_t id : wanted) {
                if (sampler.sample(id, period)) {
                    sampled.push_back(id);
                } else {
                    const std::string name = platform::threadName(id);
                    missed[id] = name.empty() ? "?" : name;
                }
            }
            {
                std::lock_guard<std::mutex> hold(profileMutex);
                unsampled.swap(missed);
            }
            if (busy) {
                if (now - lastWrite > kBusyWriteNs) {
                    lastWrite = now;
                    std::error_code error;
                    std::filesystem::create_directories("logs", error);
                    writeProfile(kBusyFile);
                }
            }
        }
        sampler.pace();
        taken.clear();
        sampler.drain(taken);
        if (!taken.empty()) {
            std::lock_guard<std::mutex> hold(profileMutex);
            for (const platform::ThreadSample& sample : taken) {
                ++samples[sample.threadId][sample.address];
                if (sample.caller != 0) ++outsideByCaller[sample.threadId][sample.caller];
            }
        }
        platform::sleepNanoseconds(busy ? 2'000'000 : 1'000'000);
    }
}

}  // namespace

void start() {
    const bool full = platform::envExists("VEK_PROFILO");
    if (!full && !platform::envExists("VEK_TEMPI")) return;
    if (running.exchange(true)) return;
    platform::HostThread(samplingThread, !full).detach();
}

void writeToSwitchPath() {
    if (const char* path = platform::envValue("VEK_PROFILO")) writeProfile(path);
}

void writeProfile(const std::string& path) {
    std::lock_guard<std::mutex> hold(profileMutex);
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return;
    std::fprintf(file, "base %llx\n", (unsigned long long)platform::programImage().base);
    for (const platform::LoadedModule& module : platform::loadedModules()) {
        std::fprintf(file, "module %s %llx %lx\n", module.name.c_str(), (unsigned long long)module.base,
                     (unsigned long)module.size);
    }
    for (const auto& [thread, name] : unsampled) std::fprintf(file, "unsampled %lu %s\n", (unsigned long)thread, name.c_str());
    for (const auto& [thread, addresses] : samples) {
        std::fprintf(file, "thread %lu\n", (unsigned long)thread);
        for (const auto& [address, count] : addresses) std::fprintf(file, "%llx %u\n", (unsigned long long)address, count);
    }
    for (const auto& [thread, addresses] : outsideByCaller) {
        std::fprintf(file, "thread %lu-outside-vek.exe-by-caller\n", (unsigned long)thread);
        for (const auto& [address, count] : addresses) std::fprintf(file, "%llx %u\n", (unsigned long long)address, count);
    }
    std::fclose(file);
}

void clear() {
    std::lock_guard<std::mutex> hold(profileMutex);
    samples.clear();
    outsideByCaller.clear();
}

namespace {

TimingTotals readTotals(PS2Runtime& runtime) {
    TimingTotals t;
    t.vblanks = runtime.scheduler().vsyncCount();
    t.cycles = runtime.scheduler().snapshot().clock;
    t.pads = padReadCount.load();
    t.presented = presentedFrameCount.load();
    t.vuCycles = vu1StatCycles.load();
    t.vuRuns = vu1StatPrograms.load();
    t.vuSlow = vu1StatSlow.load();
    t.mpgs = vif1MpgCommands.load();
    t.primitives = gsPrimitivesAccepted.load();
    GSRendererCounters& g = gsRendererCounters;
    t.segments = g.segmentsClosed.load();
    t.drains = g.drains.load();
    t.stallUs = g.producerStallMicros.load();
    t.frameWaitUs = g.frameWaitMicros.load();
    for (int w = 0; w < 4; ++w) {
        t.barrierUs[w] = g.workerBarrierMicros[w].load();
        t.idleUs[w] = g.workerIdleMicros[w].load();
        t.pixels[w] = g.workerPixels[w].load();
    }
    for (int c = 0; c < 10; ++c) {
        t.serialCount[c] = g.serialCommandCount[c].load();
        t.serialUs[c] = g.serialCommandMicros[c].load();
    }
    t.gameStallUs = timingCounters().stallMicros.load();
    t.pacingUs = timingCounters().pacingMicros.load();
    t.switches = timingCounters().threadSwitches.load();
    return t;
}

}  // namespace

std::string tempiLine(const TimingTotals& t, const TimingTotals& before, double v, double sinceStart) {
    const double n = t.vblanks > before.vblanks ? double(t.vblanks - before.vblanks) : 1.0;
    auto d = [](uint64_t a, uint64_t b) { return double(a - b); };
    char line[512];
    std::snprintf(line, sizeof line,
                  "[tempi] t=%.0f vblank/s=%.1f cicliEE(M)/s=%.0f pad/s=%.1f presentati/s=%.1f ogni-vblank: "
                  "vu1cicli(k)=%.0f vu1run=%.0f lenti=%.0f mpg=%.0f prim(k)=%.1f barriere=%.0f svuota=%.1f "
                  "attesaMs/s=%.0f vblankMs/s=%.0f cpu:",
                  sinceStart, d(t.vblanks, before.vblanks) / v, d(t.cycles, before.cycles) / v / 1e6,
                  d(t.pads, before.pads) / v, d(t.presented, before.presented) / v,
                  d(t.vuCycles, before.vuCycles) / n / 1000, d(t.vuRuns, before.vuRuns) / n,
                  d(t.vuSlow, before.vuSlow) / n, d(t.mpgs, before.mpgs) / n, d(t.primitives, before.primitives) / n / 1000,
                  d(t.segments, before.segments) / n, d(t.drains, before.drains) / n,
                  d(t.stallUs, before.stallUs) / v / 1000, d(t.frameWaitUs, before.frameWaitUs) / v / 1000);
    return line;
}

void timingStatsThread(const std::atomic<PS2Runtime*>* published) {
    platform::setCurrentThreadName("vek-tempi");
    const int64_t started = platform::monotonicNanoseconds();
    int64_t lastReport = started;
    TimingTotals before;
    std::map<uint32_t, int64_t> cpuBefore;
    for (;;) {
        platform::sleepNanoseconds(1'000'000);
        PS2Runtime* runtime = published->load();
        const int64_t now = platform::monotonicNanoseconds();
        if (runtime == nullptr || now - lastReport < 1'000'000'000) continue;
        const double v = double(now - lastReport) / 1e9;
        lastReport = now;
        const TimingTotals t = readTotals(*runtime);
        const double n = t.vblanks > before.vblanks ? double(t.vblanks - before.vblanks) : 1.0;
        auto d = [](uint64_t a, uint64_t b) { return double(a - b); };
        std::fputs(tempiLine(t, before, v, double(now - started) / 1e9).c_str(), stdout);
        for (uint32_t id : platform::processThreadIds()) {
            const int64_t cpu = platform::threadCpuTime(id);
            if (cpu < 0) continue;
            const int64_t grew = cpu - cpuBefore[id];
            cpuBefore[id] = cpu;
            const double share = double(grew) / 1e7 / v * 100.0;
            if (share >= 3.0) std::printf(" %lu=%.0f%%", (unsigned long)id, share);
        }
        std::printf("\n[ban]");
        for (int w = 0; w < 4; ++w) {
            std::printf(" %d: barriera %.0f vuoto %.0f pixel(M) %.2f |", w, d(t.barrierUs[w], before.barrierUs[w]) / v / 1000,
                        d(t.idleUs[w], before.idleUs[w]) / v / 1000, d(t.pixels[w], before.pixels[w]) / v / 1e6);
        }
        std::printf("\n[bar] fermoMs/s=%.0f ritmoMs/s=%.0f scambiThread/s=%.0f", d(t.gameStallUs, before.gameStallUs) / v / 1000,
                    d(t.pacingUs, before.pacingUs) / v / 1000, d(t.switches, before.switches) / v);
        for (int c = 0; c < 10; ++c) {
            std::printf(" %d:%.1f/%.1fms", c, d(t.serialCount[c], before.serialCount[c]) / n,
                        d(t.serialUs[c], before.serialUs[c]) / n / 1000);
        }
        std::printf("\n");
        std::fflush(stdout);
        before = t;
    }
}

}  // namespace Profiler

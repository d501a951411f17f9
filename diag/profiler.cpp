/*
 * Samples which addresses the process's threads execute and writes the counts as text; a separate
 * loop prints timing rates about once a second. start() launches one sampling thread, which
 * re-picks its threads every second and drains samples into maps under profileMutex. A write is
 * turned into text by the thread that asks for it, then handed to a detached writer, with
 * pendingMutex keeping writes apart. startWrite takes pendingMutex and then profileMutex, so it
 * must not be called with profileMutex held. The timing loop uses none of these maps: it subtracts
 * successive readings of counters kept elsewhere.
 */
#include "diag/profiler.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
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
#include "platform/named_output.h"
#include "platform/crash_signals.h"
#include "platform/thread_sampler.h"
#include "runtime/ps2_runtime.h"
#include "runtime/timing_counters.h"
#include "vif/vif_stats.h"
#include "vu/vu_stats.h"

namespace Profiler {

namespace {

using Counts = std::map<uint32_t, std::map<uint64_t, uint32_t>>;

// The processor time a thread spent while it was sampled: the profile gives
// it beside the thread's samples, so that threads compare whatever rate the
// way of sampling reached for each.
struct SampledTime {
    int64_t closedNs = 0;      // the stretches of sampling that ended
    int64_t openSinceNs = -1;  // the thread's processor time when the current one began; -1 when none
    int64_t lastNs = 0;        // its processor time at the last look
    std::string name;
};

// Guards the four maps below, which the sampling thread fills while other threads may write out or
// clear the profile.
std::mutex profileMutex;
// Thread id, then sampled address, then the number of hits.
Counts samples;
// The same shape keyed by caller address, for the samples that carry one; those samples are
// counted in the map above as well.
Counts outsideByCaller;
std::map<uint32_t, SampledTime> sampledTimes;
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

// Under the profile mutex, at a refresh: a stretch opens for each thread
// sampled from now on, and closes for each that no longer is.
void noteSampledTimes(const std::vector<uint32_t>& sampledNow) {
    // A thread whose processor time cannot be read opens no stretch now; the next refresh tries
    // again.
    for (uint32_t id : sampledNow) {
        const int64_t cpu = platform::threadCpuNanoseconds(id);
        if (cpu < 0) continue;
        SampledTime& time = sampledTimes[id];
        time.lastNs = cpu;
        if (time.openSinceNs < 0) time.openSinceNs = cpu;
        if (time.name.empty()) time.name = platform::threadName(id);
    }
    for (auto& [id, time] : sampledTimes) {
        if (time.openSinceNs < 0 || std::find(sampledNow.begin(), sampledNow.end(), id) != sampledNow.end()) continue;
        const int64_t cpu = platform::threadCpuNanoseconds(id);
        if (cpu >= 0) time.lastNs = cpu;  // else it has ended: its time stands at the last look
        // A stretch that opened at 200 ms of processor time and closes at 350 adds 150. If another
        // opens at 500 and the thread now stands at 530, sampledNanoseconds gives 180.
        time.closedNs += time.lastNs - time.openSinceNs;
        time.openSinceNs = -1;
    }
}

// Adds the stretch still open to the closed ones without ending it. A thread that can no longer be
// read counts up to its last look. The caller holds the profile mutex.
int64_t sampledNanoseconds(uint32_t id, const SampledTime& time) {
    if (time.openSinceNs < 0) return time.closedNs;
    const int64_t cpu = platform::threadCpuNanoseconds(id);
    return time.closedNs + (cpu >= 0 ? cpu : time.lastNs) - time.openSinceNs;
}

void appendf(std::string& out, const char* format, auto... values) {
    char line[512];
    const int length = std::snprintf(line, sizeof line, format, values...);
    // snprintf returns the length it wanted, not what fitted, so the append is capped at 511
    // characters; a longer line loses its end, newline included.
    if (length > 0) out.append(line, std::min<size_t>(size_t(length), sizeof line - 1));
}

// The profile as it stands now.
std::string profileText() {
    std::string text;
    appendf(text, "base %llx\n", (unsigned long long)platform::programImage().base);
    // The base and module lines come first because the sample lines hold raw addresses, which need
    // them to be placed in a module. They are gathered before the mutex is taken, so the sampling
    // thread does not wait for them.
    for (const platform::LoadedModule& module : platform::loadedModules()) {
        appendf(text, "module %s %llx %lx\n", module.name.c_str(), (unsigned long long)module.base,
                (unsigned long)module.size);
    }
    std::lock_guard<std::mutex> hold(profileMutex);
    for (const auto& [thread, name] : unsampled) appendf(text, "unsampled %lu %s\n", (unsigned long)thread, name.c_str());
    // Joins the two maps by thread id, since a thread can have samples without a recorded time or
    // a time without samples; null marks the missing time.
    std::map<uint32_t, const SampledTime*> threads;
    for (const auto& [thread, addresses] : samples) threads[thread] = nullptr;
    for (const auto& [thread, time] : sampledTimes) threads[thread] = &time;
    for (const auto& [thread, time] : threads) {
        const auto taken = samples.find(thread);
        uint64_t count = 0;
        if (taken != samples.end()) {
            for (const auto& [address, n] : taken->second) count += n;
        }
        const int64_t ns = time != nullptr ? sampledNanoseconds(thread, *time) : 0;
        if (count == 0 && ns <= 0) continue;
        // The heading: the thread, its processor time while sampled, its
        // samples and its name.
        appendf(text, "thread %lu cpu_ms=%.1f samples=%llu", (unsigned long)thread, double(ns) / 1e6,
                (unsigned long long)count);
        if (time != nullptr && !time->name.empty()) appendf(text, " name=%s", time->name.c_str());
        text += '\n';
        // A thread that used processor time but gave no samples gets its heading alone.
        if (taken == samples.end()) continue;
        for (const auto& [address, n] : taken->second) appendf(text, "%llx %u\n", (unsigned long long)address, n);
    }
    // These counts repeat samples already listed under their threads, so they must not be added to
    // those totals.
    for (const auto& [thread, addresses] : outsideByCaller) {
        appendf(text, "thread %lu-outside-vek.exe-by-caller\n", (unsigned long)thread);
        for (const auto& [address, count] : addresses) appendf(text, "%llx %u\n", (unsigned long long)address, count);
    }
    return text;
}

// One write of the profile, on a thread of its own: a FIFO whose reader
// takes nothing, or a disk that stalls, holds that thread and no other.
struct PendingWrite {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool written = false;  // whole
};
std::mutex pendingMutex;
// Shared between the writer thread and whoever waits, so a caller that gives up waiting does not
// destroy the state under the writer.
std::shared_ptr<PendingWrite> pending;  // the latest write, which may still be going on

// Starts writing the profile to path; null when an earlier write has not
// ended (two writes never go to one file at once), which is named.
std::shared_ptr<PendingWrite> startWrite(const std::string& path, const char* what) {
    // Held until the new write is recorded, so two callers cannot both find the earlier one ended.
    std::lock_guard<std::mutex> hold(pendingMutex);
    if (pending != nullptr) {
        std::lock_guard<std::mutex> check(pending->mutex);
        if (!pending->done) {
            platform::reportOutputFailure(what, path, "its previous write has not ended");
            return nullptr;
        }
    }
    auto write = std::make_shared<PendingWrite>();
    // Built here rather than on the writer thread, so the file shows the profile as it stood at
    // the request, however late the writing runs.
    std::string text = profileText();
    try {
        platform::HostThread(
            [write, path, what, text = std::move(text)] {
                platform::setCurrentThreadName("vek-profile-out");
                const bool written = platform::writeNamedOutput(what, path, {{text.data(), text.size()}});
                std::lock_guard<std::mutex> done(write->mutex);
                // The result is set before done and under the same mutex, so a waiter that sees
                // done reads the final result.
                write->written = written;
                write->done = true;
                write->ended.notify_all();
            })
            .detach();
    } catch (const std::system_error& error) {
        // pending still names the earlier, ended write, so a later call can try again.
        platform::reportOutputFailure(what, path, std::string("no thread to write it: ") + error.what());
        return nullptr;
    }
    pending = write;
    return write;
}

// Runs for the life of the process. With busy set it follows up to three threads that used the
// most processor time since the last refresh; otherwise it asks for every thread but itself.
void samplingThread(bool busy) {
    platform::setCurrentThreadName("vek-profiler");
    if (busy) platform::raiseCurrentThreadPriority();
    const uint32_t self = uint32_t(platform::currentThreadId());
    platform::ThreadSampler sampler(busy);
    // Serves both as the period asked of the sampler and as the sleep at the end of each pass: 2
    // ms in busy mode, 1 ms otherwise.
    const int64_t period = busy ? 2'000'000 : 1'000'000;
    std::map<uint32_t, int64_t> lastCpu;
    std::vector<uint32_t> sampled;
    int64_t lastRefresh = 0;
    int64_t lastWrite = platform::monotonicNanoseconds();
    std::vector<platform::ThreadSample> taken;
    for (;;) {
        const int64_t now = platform::monotonicNanoseconds();
        // lastRefresh is zero only before the first pass, which therefore picks its threads at
        // once.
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
                    // The binary search relies on processThreadIds returning the ids in ascending
                    // order.
                    if (!std::binary_search(threads.begin(), threads.end(), id)) sampler.stop(id);
                }
            } else {
                std::vector<std::pair<int64_t, uint32_t>> growth;
                for (uint32_t id : threads) {
                    if (id == self) continue;
                    const int64_t cpu = platform::threadCpuTime(id);
                    if (cpu < 0) continue;
                    const auto seen = lastCpu.find(id);
                    // A thread seen for the first time has no earlier value to compare with, so it
                    // can be chosen from the next refresh on. For the same reason the first busy
                    // refresh chooses none.
                    if (seen != lastCpu.end() && cpu > seen->second) growth.emplace_back(cpu - seen->second, id);
                    lastCpu[id] = cpu;
                }
                std::stable_sort(growth.begin(), growth.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
                std::vector<uint32_t> chosen;
                for (const auto& [grew, id] : growth) {
                    // The list runs from the largest growth down, so the first one too small ends
                    // the search: of 6000000, 3000000 and 2000000, the first two are chosen and
                    // the third falls below 2500000.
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
                // Asked again at each refresh for the threads already being sampled too, so one
                // that fails later moves to the missed list and its stretch closes.
                if (sampler.sample(id, period)) {
                    sampled.push_back(id);
                } else {
                    const std::string name = platform::threadName(id);
                    missed[id] = name.empty() ? "?" : name;
                }
            }
            {
                // Both updates share one hold of the mutex, so a profile written meanwhile does
                // not mix the old list of missed threads with the new stretches.
                std::lock_guard<std::mutex> hold(profileMutex);
                unsampled.swap(missed);
                noteSampledTimes(sampled);
            }
            if (busy) {
                if (now - lastWrite > kBusyWriteNs) {
                    // Moved on whether or not the write succeeds, so a failing write is tried
                    // again only after another ten seconds.
                    lastWrite = now;
                    std::error_code error;
                    std::filesystem::create_directories("logs", error);
                    // Called after the profile mutex is released, because building the text takes
                    // it again. The result is dropped: sampling does not wait for the file.
                    startWrite(kBusyFile, "VEK_TEMPI");
                }
            }
        }
        sampler.pace();
        // taken is reused from pass to pass to keep its storage, so it must be emptied before the
        // drain.
        taken.clear();
        sampler.drain(taken);
        if (!taken.empty()) {
            std::lock_guard<std::mutex> hold(profileMutex);
            for (const platform::ThreadSample& sample : taken) {
                ++samples[sample.threadId][sample.address];
                if (sample.caller != 0) ++outsideByCaller[sample.threadId][sample.caller];
            }
        }
        platform::sleepNanoseconds(period);
    }
}

}  // namespace

void start() {
    // VEK_PROFILO asks for every thread and wins when both variables are set; VEK_TEMPI alone
    // gives the busy mode.
    const bool full = platform::envExists("VEK_PROFILO");
    if (!full && !platform::envExists("VEK_TEMPI")) return;
    // The flag is never lowered, so later calls start no second sampling thread.
    if (running.exchange(true)) return;
    platform::HostThread(samplingThread, !full).detach();
}

// Waits at most boundNs for the writer thread. False means that no write was started, that it
// failed, or that time ran out; in the last case, with processEnds false, the file may still be
// completed later.
bool writeProfile(const std::string& path, const char* what, int64_t boundNs, bool processEnds) {
    const std::shared_ptr<PendingWrite> write = startWrite(path, what);
    if (write == nullptr) return false;
    std::unique_lock<std::mutex> lock(write->mutex);
    // The predicate is tested before the first wait, so a write that ended earlier is not missed.
    if (write->ended.wait_for(lock, std::chrono::nanoseconds(boundNs), [&] { return write->done; })) {
        return write->written;
    }
    // Released before the slow steps below, since the writer needs this mutex to mark its end.
    lock.unlock();
    char reason[96];
    std::snprintf(reason, sizeof reason, "its write took more than %.1f s; %s", double(boundNs) / 1e9,
                  processEnds ? "the run ends without it" : "it goes on unwaited for");
    if (processEnds) {
        // The process ends under the write: what it has written is cut.
        struct stat status {};
        // Only a regular file is removed; a FIFO or a device at that path stays.
        if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) ::unlink(path.c_str());
    }
    platform::reportOutputFailure(what, path, reason);
    return false;
}

bool writeToSwitchPath(int64_t boundNs, bool processEnds) {
    const char* path = platform::envValue("VEK_PROFILO");
    return path != nullptr && writeProfile(path, "VEK_PROFILO", boundNs, processEnds);
}

// Empties the counts while sampling goes on. Threads no longer sampled are forgotten; for the
// others the open stretch restarts at their present processor time, so new samples and new time
// begin together. The list of unsampled threads stays until the next refresh replaces it.
void clear() {
    std::lock_guard<std::mutex> hold(profileMutex);
    samples.clear();
    outsideByCaller.clear();
    for (auto time = sampledTimes.begin(); time != sampledTimes.end();) {
        if (time->second.openSinceNs < 0) {
            time = sampledTimes.erase(time);
            continue;
        }
        const int64_t cpu = platform::threadCpuNanoseconds(time->first);
        if (cpu >= 0) time->second.lastNs = cpu;
        time->second.closedNs = 0;
        // When the thread could not be read, lastNs still holds the previous look and the stretch
        // restarts from there.
        time->second.openSinceNs = time->second.lastNs;
        ++time;
    }
}

namespace {

// The counters are loaded one after another while their owners go on counting, so the totals are
// not of a single instant. Only differences between two readings are printed, and a count missed
// here falls into the next report.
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

// Formats one report from two readings v seconds apart. The figures before ogni-vblank are per
// second and those after it per vblank, except the last two, which are milliseconds per second: a
// stall total that grew by 50000 microseconds in 1 s gives 50. The text ends without a newline
// because the caller appends the processor shares.
std::string tempiLine(const TimingTotals& t, const TimingTotals& before, double v, double sinceStart) {
    // With no vblank in the interval the divisor is 1, so the per-vblank figures show the plain
    // growth instead of dividing by zero.
    const double n = t.vblanks > before.vblanks ? double(t.vblanks - before.vblanks) : 1.0;
    // The subtraction is unsigned, so a must not be below b; the counters are expected only to
    // grow.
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
        // While no runtime is published lastReport does not move, so the first report covers the
        // whole wait and divides by its real length.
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
            // A thread not seen before starts from zero, so its first share counts all the
            // processor time it has used so far.
            const int64_t grew = cpu - cpuBefore[id];
            cpuBefore[id] = cpu;
            // Thread times are in units of 100 ns, 1e7 to the second: a growth of 2500000 over 1 s
            // is 25% of one processor. Shares under 3% are not printed.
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
        // Count and milliseconds per vblank for each of the ten serial command kinds, named by
        // index.
        for (int c = 0; c < 10; ++c) {
            std::printf(" %d:%.1f/%.1fms", c, d(t.serialCount[c], before.serialCount[c]) / n,
                        d(t.serialUs[c], before.serialUs[c]) / n / 1000);
        }
        std::printf("\n");
        std::fflush(stdout);
        // Replaced only after the last line is printed, since all the lines of a report subtract
        // the same earlier reading.
        before = t;
    }
}

}  // namespace Profiler

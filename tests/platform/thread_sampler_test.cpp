// The thread sampler: a thread that blocks the sampling signal is sampled by
// the kernel's counter where that is allowed, and refused (never silently
// dropped) where only the signal is; the signal's way samples about as often
// as the counter; and the sampling never ends a wait of the sampled thread
// early.

#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/crash_signals.h"
#include "platform/host_clock.h"
#include "platform/thread_sampler.h"

namespace {

using platform::SampleWay;
using platform::ThreadSampler;

// A thread that spins until told to stop, with SIGPROF blocked or not.
class Spinner {
public:
    explicit Spinner(bool blockSampleSignal) {
        thread_ = std::thread([this, blockSampleSignal] {
            if (blockSampleSignal) {
                sigset_t set;
                sigemptyset(&set);
                sigaddset(&set, SIGPROF);
                pthread_sigmask(SIG_BLOCK, &set, nullptr);
            }
            id_.store(uint32_t(platform::currentThreadId()));
            volatile uint64_t sum = 0;
            while (!stop_.load(std::memory_order_relaxed)) sum = sum + 1;
        });
        while (id_.load() == 0) std::this_thread::yield();
    }
    ~Spinner() {
        stop_.store(true);
        thread_.join();
    }
    uint32_t id() const { return id_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<uint32_t> id_{0};
    std::thread thread_;
};

// Paces and drains the sampler until the thread has at least `wanted`
// samples, for at most 20 s of host time; answers its count.
size_t samplesOf(ThreadSampler& sampler, uint32_t thread, size_t wanted) {
    size_t count = 0;
    std::vector<platform::ThreadSample> taken;
    const int64_t until = platform::monotonicNanoseconds() + 20'000'000'000;
    while (count < wanted && platform::monotonicNanoseconds() < until) {
        sampler.pace();
        taken.clear();
        sampler.drain(taken);
        for (const platform::ThreadSample& sample : taken) count += sample.threadId == thread ? 1 : 0;
        platform::sleepNanoseconds(2'000'000);
    }
    return count;
}

TEST(ThreadSampler, AThreadBlockingTheSignalIsSampledByACounterOrRefused) {
    Spinner blocked(true);
    EXPECT_TRUE(platform::blocksSampleSignal(blocked.id()));
    {
        // The signal alone cannot reach it: refused, not counted as sampled.
        ThreadSampler signalOnly(false, SampleWay::SignalOnly);
        EXPECT_FALSE(signalOnly.sample(blocked.id(), 1'000'000));
        EXPECT_FALSE(signalOnly.isSampled(blocked.id()));
    }
    ThreadSampler sampler(false);
    if (!sampler.sample(blocked.id(), 1'000'000)) GTEST_SKIP() << "the system allows no per-thread counter here";
    EXPECT_TRUE(sampler.sampledByCounter(blocked.id()));
    EXPECT_GE(samplesOf(sampler, blocked.id(), 20), 20u);
}

TEST(ThreadSampler, EachWaySamplesASpinningThreadAndStopsOnRequest) {
    for (SampleWay way : {SampleWay::Counters, SampleWay::SignalOnly}) {
        Spinner spinner(false);
        EXPECT_FALSE(platform::blocksSampleSignal(spinner.id()));
        ThreadSampler sampler(false, way);
        ASSERT_TRUE(sampler.sample(spinner.id(), 1'000'000));
        EXPECT_TRUE(sampler.sample(spinner.id(), 1'000'000));  // a second time does nothing
        EXPECT_GE(samplesOf(sampler, spinner.id(), 10), 10u) << (way == SampleWay::SignalOnly ? "signal" : "counter");
        sampler.stop(spinner.id());
        EXPECT_FALSE(sampler.isSampled(spinner.id()));
    }
}

TEST(ThreadSampler, ASampleOutsideTheProgramFindsItsCallerOnTheStack) {
    // A thread that spends its time in the C library's memset, called from here.
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> id{0};
    std::thread outside([&] {
        id.store(uint32_t(platform::currentThreadId()));
        static char buffer[1 << 20];
        while (!stop.load(std::memory_order_relaxed)) {
            std::memset(buffer, int(buffer[7]) + 1, sizeof buffer);
            asm volatile("" : : "r"(buffer) : "memory");
        }
    });
    while (id.load() == 0) std::this_thread::yield();
    const platform::ImageRange image = platform::programImage();
    for (SampleWay way : {SampleWay::Counters, SampleWay::SignalOnly}) {
        ThreadSampler sampler(true, way);
        ASSERT_TRUE(sampler.sample(id.load(), 1'000'000));
        size_t outsideSamples = 0, withCaller = 0;
        std::vector<platform::ThreadSample> taken;
        const int64_t until = platform::monotonicNanoseconds() + 20'000'000'000;
        while (withCaller < 10 && platform::monotonicNanoseconds() < until) {
            sampler.pace();
            taken.clear();
            sampler.drain(taken);
            for (const platform::ThreadSample& sample : taken) {
                if (sample.threadId != id.load() || image.contains(sample.address)) continue;
                ++outsideSamples;
                if (sample.caller != 0) {
                    EXPECT_TRUE(image.contains(sample.caller));
                    ++withCaller;
                }
            }
            platform::sleepNanoseconds(2'000'000);
        }
        EXPECT_GE(withCaller, 10u) << outsideSamples << (way == SampleWay::SignalOnly ? " signal" : " counter");
    }
    stop.store(true);
    outside.join();
}

// A thread that works 0.2 ms, then sleeps 5 ms in a plain nanosleep, which
// a signal would end early: each time it sleeps it is due for a sample, and
// the pacing (every millisecond, from another thread, which finds it asleep
// most times) leaves it alone while it waits.
TEST(ThreadSampler, ASampledThreadsSleepsLastTheirWholeTime) {
    for (SampleWay way : {SampleWay::Counters, SampleWay::SignalOnly}) {
        const uint32_t self = uint32_t(platform::currentThreadId());
        ThreadSampler sampler(false, way);
        ASSERT_TRUE(sampler.sample(self, 100'000));
        std::atomic<bool> done{false};
        std::thread pacer([&] {
            while (!done.load()) {
                sampler.pace();
                platform::sleepNanoseconds(1'000'000);
            }
        });
        int cut = 0;
        for (int i = 0; i < 20; ++i) {
            const int64_t workUntil = platform::threadCpuNanoseconds(self) + 200'000;
            volatile uint64_t sum = 0;
            while (platform::threadCpuNanoseconds(self) < workUntil) {
                for (int k = 0; k < 1000; ++k) sum = sum + 1;
            }
            const timespec step{0, 5'000'000};
            if (nanosleep(&step, nullptr) != 0 && errno == EINTR) ++cut;
        }
        done.store(true);
        pacer.join();
        sampler.stop(self);
        // Woken by the samples due, most sleeps would be cut; a pace that
        // finds the thread running an instant before it sleeps may cut one.
        EXPECT_LE(cut, 2) << (way == SampleWay::SignalOnly ? "signal" : "counter");
    }
}

// The rate each way reaches on a thread that spins, paced every half
// period: close to one sample per period of its processor time. A timer on its processor clock would fire only at the scheduler's
// ticks: at 250 Hz, one sample in four periods at best.
TEST(ThreadSampler, EachWaySamplesABusyThreadAboutOncePerPeriod) {
    for (SampleWay way : {SampleWay::Counters, SampleWay::SignalOnly}) {
        const char* name = way == SampleWay::SignalOnly ? "signal" : "counter";
        Spinner spinner(false);
        ThreadSampler sampler(false, way);
        const int64_t from = platform::threadCpuNanoseconds(spinner.id());
        ASSERT_TRUE(sampler.sample(spinner.id(), 1'000'000));
        size_t count = 0;
        std::vector<platform::ThreadSample> taken;
        const int64_t until = platform::monotonicNanoseconds() + 20'000'000'000;
        while (platform::threadCpuNanoseconds(spinner.id()) - from < 300'000'000 &&
               platform::monotonicNanoseconds() < until) {
            sampler.pace();
            taken.clear();
            sampler.drain(taken);
            for (const platform::ThreadSample& sample : taken) count += sample.threadId == spinner.id() ? 1 : 0;
            platform::sleepNanoseconds(500'000);
        }
        sampler.stop(spinner.id());
        taken.clear();
        sampler.drain(taken);
        for (const platform::ThreadSample& sample : taken) count += sample.threadId == spinner.id() ? 1 : 0;
        const double periods = double(platform::threadCpuNanoseconds(spinner.id()) - from) / 1e6;
        EXPECT_GE(double(count), periods * 0.4) << name << ": " << count << " samples in " << periods << " ms";
        // The pacing sends no more than one per period; the kernel's counter
        // keeps a clock of its own, a little ahead of the thread's.
        if (way == SampleWay::SignalOnly) EXPECT_LE(double(count), periods + 1) << name;
    }
}

TEST(ThreadSampler, NamesAThreadByItsComm) {
    std::atomic<uint32_t> id{0};
    std::atomic<bool> done{false};
    std::thread named([&] {
        pthread_setname_np(pthread_self(), "vek-named");
        id.store(uint32_t(platform::currentThreadId()));
        while (!done.load()) std::this_thread::yield();
    });
    while (id.load() == 0) std::this_thread::yield();
    EXPECT_EQ(platform::threadName(id.load()), "vek-named");
    done.store(true);
    named.join();
}

}  // namespace

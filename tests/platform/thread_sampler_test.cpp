// The thread sampler: a thread that blocks the sampling signal is sampled by
// the kernel's counter where that is allowed, and refused (never silently
// dropped) where only the signal is; and the sampling never ends a wait of
// the sampled thread early.

#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <atomic>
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

// Drains the sampler until the thread has at least `wanted` samples, for at
// most 20 s of host time; answers its count.
size_t samplesOf(ThreadSampler& sampler, uint32_t thread, size_t wanted) {
    size_t count = 0;
    std::vector<platform::ThreadSample> taken;
    const int64_t until = platform::monotonicNanoseconds() + 20'000'000'000;
    while (count < wanted && platform::monotonicNanoseconds() < until) {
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

TEST(ThreadSampler, ASampledThreadsSleepsLastTheirWholeTime) {
    // A plain nanosleep, which a signal would end early: the sampling clock is
    // the thread's processor time, which stands still while it sleeps.
    for (SampleWay way : {SampleWay::Counters, SampleWay::SignalOnly}) {
        ThreadSampler sampler(false, way);
        ASSERT_TRUE(sampler.sample(uint32_t(platform::currentThreadId()), 500'000));
        const int64_t start = platform::monotonicNanoseconds();
        for (int i = 0; i < 20; ++i) {
            const timespec step{0, 5'000'000};
            nanosleep(&step, nullptr);
        }
        const int64_t slept = platform::monotonicNanoseconds() - start;
        sampler.stop(uint32_t(platform::currentThreadId()));
        // 100 ms asked; woken by every sample, the sleeps would end after some 10.
        EXPECT_GE(slept, 60'000'000) << (way == SampleWay::SignalOnly ? "signal" : "counter");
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

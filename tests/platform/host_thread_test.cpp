#include "platform/host_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs the body on a thread of its own, so the test runner's thread keeps
// its settings.
template <typename Body>
void onFreshThread(Body body) {
    std::thread thread(body);
    thread.join();
}

TEST(HostThread, NamesAreCutToTheSystemsLimit) {
    onFreshThread([] {
        char name[64] = {};
        EXPECT_TRUE(platform::setCurrentThreadName("GameThread"));
        ASSERT_EQ(pthread_getname_np(pthread_self(), name, sizeof name), 0);
        EXPECT_STREQ(name, "GameThread");

        EXPECT_TRUE(platform::setCurrentThreadName("GSBandWorker-number-11"));
        ASSERT_EQ(pthread_getname_np(pthread_self(), name, sizeof name), 0);
        EXPECT_EQ(std::string(name), std::string("GSBandWorker-number-11").substr(0, 15));
    });
}

TEST(HostThread, PriorityIsRaisedWhenAllowedAndPutBack) {
    onFreshThread([] {
        const id_t self = static_cast<id_t>(gettid());
        if (!platform::raiseCurrentThreadPriority()) {
            // Refused (no privilege): nothing changed.
            EXPECT_EQ(getpriority(PRIO_PROCESS, self), 0);
            return;
        }
        EXPECT_LT(getpriority(PRIO_PROCESS, self), 0);
        EXPECT_TRUE(platform::setCurrentThreadNormalPriority());
        EXPECT_EQ(getpriority(PRIO_PROCESS, self), 0);
    });
}

// The stack a thread's signal handlers run on, as the system reports it.
stack_t currentSignalStack() {
    stack_t stack{};
    EXPECT_EQ(sigaltstack(nullptr, &stack), 0);
    return stack;
}

TEST(HostThread, RunsItsFunctionOnASignalStackOfItsOwn) {
    // Arguments are moved into the thread, as std::thread does. The threads
    // stay until all three have looked, as an ended thread's stack is freed
    // and may be the next one's.
    std::vector<const void*> stacks(3, nullptr);
    std::latch allLooked(std::ptrdiff_t(stacks.size()));
    std::vector<platform::HostThread> threads;
    for (size_t i = 0; i < stacks.size(); ++i) {
        threads.emplace_back([&stacks, &allLooked, i](std::unique_ptr<int> value) {
            EXPECT_EQ(*value, int(i));
            const stack_t stack = currentSignalStack();
            EXPECT_EQ(stack.ss_flags & SS_DISABLE, 0);
            EXPECT_GE(stack.ss_size, size_t(64 * 1024));
            stacks[i] = stack.ss_sp;
            allLooked.arrive_and_wait();
        }, std::make_unique<int>(int(i)));
    }
    for (platform::HostThread& thread : threads) thread.join();
    EXPECT_NE(stacks[0], nullptr);
    EXPECT_NE(stacks[0], stacks[1]);
    EXPECT_NE(stacks[1], stacks[2]);
}

TEST(HostThread, GivesTheThreadItsFormerSignalStackBack) {
    // A sanitizer's own stack, or one the thread set up itself, is back in
    // place once the signal stack of the thread's run is gone.
    onFreshThread([] {
        static char own[64 * 1024];
        stack_t mine{};
        mine.ss_sp = own;
        mine.ss_size = sizeof own;
        stack_t before{};
        ASSERT_EQ(sigaltstack(&mine, &before), 0);
        {
            const platform::ThreadSignalStack signalStack;
            ASSERT_TRUE(signalStack.active());
            EXPECT_NE(currentSignalStack().ss_sp, static_cast<void*>(own));
        }
        EXPECT_EQ(currentSignalStack().ss_sp, static_cast<void*>(own));
        sigaltstack(&before, nullptr);
    });
}

}  // namespace

#include "platform/host_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <thread>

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

}  // namespace

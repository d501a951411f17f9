#pragma once
// Work that must not wait on a FIFO without a writer: run on a thread and
// waited for with a bound. When it has not ended by then, a writer opens and
// closes the FIFO so that the work can end, and the answer is false.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

namespace vektest {

inline bool endsWithoutAWriter(const std::filesystem::path& fifo, const std::function<void()>& work,
                               std::chrono::seconds bound = std::chrono::seconds(60)) {
    std::packaged_task<void()> task(work);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    const bool ended = done.wait_for(bound) == std::future_status::ready;
    while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
    }
    runner.join();
    return ended;
}

}  // namespace vektest

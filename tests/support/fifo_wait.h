#pragma once
// Work that must not wait on a FIFO without a writer: run on a thread and
// waited for with a bound. When it has not ended by then, a writer opens and
// closes the FIFO so that the work can end, and the answer is false.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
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

// Opens a reader of the FIFO and fills the pipe behind it, so that a writer
// who opens it later finds a reader that takes nothing: its next write would
// wait for ever. Returns the reader's descriptor (the caller closes it), -1
// when the FIFO cannot be opened.
inline int fillFifoWithAReaderThatTakesNothing(const std::filesystem::path& fifo) {
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader < 0) return -1;
    const int filler = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (filler < 0) {
        ::close(reader);
        return -1;
    }
    const std::string block(4096, 'f');
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    ::close(filler);
    return reader;
}

}  // namespace vektest

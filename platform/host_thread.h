#pragma once
// The program's threads: HostThread starts every one of them. Then the
// settings of the calling host thread: its name, its scheduling priority and
// the processor it prefers. Each setting acts on the calling thread only.

#include <functional>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/crash_signals.h"

namespace platform {

// A thread of the program: a std::thread in all its behaviour (the function
// and its arguments are copied into the thread, join or detach before the
// object goes, a failed start throws std::system_error), except that the
// thread runs with an alternate signal stack of its own, freed when its
// function returns, so that a stack overflow on it still reaches the crash
// handler.
class HostThread {
public:
    HostThread() noexcept = default;

    template <typename Function, typename... Arguments>
        requires(!std::is_same_v<std::remove_cvref_t<Function>, HostThread>)
    explicit HostThread(Function&& function, Arguments&&... arguments)
        : thread_(&HostThread::run<std::decay_t<Function>, std::decay_t<Arguments>...>,
                  std::forward<Function>(function), std::forward<Arguments>(arguments)...) {}

    HostThread(HostThread&&) noexcept = default;
    // As std::thread's: ends the process when this object still holds a
    // joinable thread.
    HostThread& operator=(HostThread&&) noexcept = default;

    bool joinable() const noexcept { return thread_.joinable(); }
    void join() { thread_.join(); }
    void detach() { thread_.detach(); }
    std::thread::id get_id() const noexcept { return thread_.get_id(); }

private:
    template <typename Function, typename... Arguments>
    static void run(Function function, Arguments... arguments) {
        const ThreadSignalStack signalStack;
        std::invoke(std::move(function), std::move(arguments)...);
    }

    std::thread thread_;
};

// Longest thread name the system keeps; longer names are cut to this length.
inline constexpr std::size_t kThreadNameMaxLength = 15;

// Names the calling thread (shown by debuggers and `top -H`). False when the
// system refused the name.
bool setCurrentThreadName(std::string_view name);

// Gives the calling thread a priority above that of ordinary threads. Threads
// it starts afterwards inherit it. False, and nothing printed, when the system
// does not allow it (an unprivileged user): the run goes on at normal priority.
bool raiseCurrentThreadPriority();

// Puts the calling thread back to the ordinary priority. False when refused.
bool setCurrentThreadNormalPriority();

// Puts the calling thread one step below the ordinary priority (helpers that
// must never compete with the game). False when refused.
bool lowerCurrentThreadPriority();

}  // namespace platform

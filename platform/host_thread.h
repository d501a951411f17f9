#pragma once
// Settings of the calling host thread: its name, its scheduling priority and
// the processor it prefers. Each acts on the calling thread only.

#include <string_view>

namespace platform {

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

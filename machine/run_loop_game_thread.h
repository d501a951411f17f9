#pragma once
// The game thread: the one host thread that runs the guest EE program,
// through EeScheduler, while the main thread keeps the window loop.

#include <atomic>

class PS2Runtime;

// The game thread's start record.
struct GameThreadStart {
    PS2Runtime* runtime = nullptr;
    std::atomic<bool>* done = nullptr;  // raised when the game thread ends, however it ends
};

// Body of the game thread: names itself "GameThread", raises its priority,
// marks itself, then runs EeScheduler::start and EeScheduler::run. Its last
// line is "Game thread returned. ..." or, when an exception ended the run,
// "Error during program execution: ..." on standard error (the exception's
// text is also kept in the runtime for the entry point).
void gameThreadMain(GameThreadStart start);

// Whether the calling thread carries the game-thread mark.
bool isGameThread();

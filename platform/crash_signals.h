#pragma once
// The process's fatal-signal handlers (SIGSEGV, SIGBUS, SIGILL, SIGFPE and
// SIGABRT) on an alternate stack. A handler does no formatting and no file
// work: it fills a record on its own stack (signal, fault address,
// instruction address, thread, then the back-trace that platform/stack_walk.h
// can read safely), so that threads faulting at the same time do not write
// over each other's, and hands it to the one callback,
// which must itself be async-signal-safe; then the signal's default action
// ends the process. A fault interceptor (the RAM write trap) gets the first
// look at SIGSEGV and SIGTRAP and may declare the fault handled.

#include <signal.h>

#include <cstdint>
#include <string>

namespace platform {

struct CrashRecord {
    int signal = 0;
    int code = 0;                     // si_code
    uint64_t faultAddress = 0;        // si_addr
    uint64_t instructionAddress = 0;  // the interrupted program counter
    uint64_t threadId = 0;            // the kernel's id of the faulting thread
    int depth = 0;
    void* frames[32] = {};            // the interrupted instruction, then return addresses
};

using CrashCallback = void (*)(const CrashRecord& record);
// Returns true when it handled the fault and the program may go on.
using FaultInterceptor = bool (*)(int signal, siginfo_t* info, void* context);

// An alternate signal stack for the calling thread while the object lives,
// so that a crash handler still runs after the thread overflowed its own
// stack (a thread that the kernel finds without one is killed at once). It
// has a guard page below it; when it cannot be mapped the thread runs
// without one. The destructor gives the thread back the alternate stack it
// had before (none, or a sanitizer's) and then unmaps this one. Every thread
// of the program gets one through platform::HostThread.
class ThreadSignalStack {
public:
    ThreadSignalStack();
    ~ThreadSignalStack();
    ThreadSignalStack(const ThreadSignalStack&) = delete;
    ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

    bool active() const { return mapping_ != nullptr; }

private:
    void* mapping_ = nullptr;
    size_t mappedBytes_ = 0;
    stack_t former_{};
};

// Whether the calling thread has an alternate signal stack.
bool currentThreadHasSignalStack();

// Installs the handlers (once; later calls only replace the callback). The
// installing thread gets an alternate stack for the rest of the process when
// it has none (the main thread, which no HostThread started).
bool installCrashSignalHandlers(CrashCallback callback);
// Installs the handlers too when they are not yet (the callback stays).
bool setFaultInterceptor(FaultInterceptor interceptor);

// The kernel's id of the calling thread.
uint64_t currentThreadId();

// Where an address lies: the loaded file it belongs to (its name after the
// last '/') and the offset from that file's load address. Empty name when no
// loaded file holds it. Not for signal handlers.
struct CodeLocation {
    std::string file;
    uint64_t offset = 0;
    bool inMainImage = false;
};
CodeLocation locateCode(uint64_t address);

}  // namespace platform

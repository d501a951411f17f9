#pragma once
// The process's fatal-signal handlers (SIGSEGV, SIGBUS, SIGILL, SIGFPE and
// SIGABRT) on an alternate stack. A handler does no formatting and no file
// work: it fills a record set aside beforehand (signal, fault address,
// instruction address, thread, a back-trace) and hands it to the one callback,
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
    void* frames[32] = {};
};

using CrashCallback = void (*)(const CrashRecord& record);
// Returns true when it handled the fault and the program may go on.
using FaultInterceptor = bool (*)(int signal, siginfo_t* info, void* context);

// Installs the handlers (once; later calls only replace the callback).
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

#include "platform/crash_signals.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace platform {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kAlternateStackBytes = 256 * 1024;

std::atomic<CrashCallback> crashCallback{nullptr};
std::atomic<FaultInterceptor> faultInterceptor{nullptr};
CrashRecord crashRecord;  // set aside before any crash; one crash is recorded
std::atomic<bool> installed{false};
std::vector<uint8_t> alternateStack;

uint64_t instructionOf(void* context) {
#if defined(__x86_64__)
    return uint64_t(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#else
    (void)context;
    return 0;
#endif
}

void onFatalSignal(int signal, siginfo_t* info, void* context) {
    if ((signal == SIGSEGV || signal == SIGTRAP)) {
        if (FaultInterceptor interceptor = faultInterceptor.load()) {
            if (interceptor(signal, info, context)) return;
        }
    }
    crashRecord.signal = signal;
    crashRecord.code = info != nullptr ? info->si_code : 0;
    crashRecord.faultAddress = info != nullptr ? uint64_t(reinterpret_cast<uintptr_t>(info->si_addr)) : 0;
    crashRecord.instructionAddress = instructionOf(context);
    crashRecord.threadId = currentThreadId();
    crashRecord.depth = backtrace(crashRecord.frames, 32);
    if (CrashCallback callback = crashCallback.load()) callback(crashRecord);
    // The default action ends the process when the handler returns (a fault
    // repeats at once; abort and raised signals are sent again).
    struct sigaction standard{};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    if (info == nullptr || info->si_code <= 0) raise(signal);
}

void onTrap(int signal, siginfo_t* info, void* context) {
    if (FaultInterceptor interceptor = faultInterceptor.load()) {
        if (interceptor(signal, info, context)) return;
    }
    onFatalSignal(signal, info, context);
}

}  // namespace

uint64_t currentThreadId() { return uint64_t(syscall(SYS_gettid)); }

namespace {

bool installHandlers() {
    if (installed.exchange(true)) return true;
    // backtrace loads its unwinder on first use; that must not happen in a handler.
    void* warmUp[2];
    backtrace(warmUp, 2);
    alternateStack.assign(kAlternateStackBytes, 0);
    stack_t stack{};
    stack.ss_sp = alternateStack.data();
    stack.ss_size = alternateStack.size();
    sigaltstack(&stack, nullptr);
    struct sigaction action{};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    bool ok = true;
    for (int signal : kFatalSignals) ok = sigaction(signal, &action, nullptr) == 0 && ok;
    action.sa_sigaction = onTrap;
    ok = sigaction(SIGTRAP, &action, nullptr) == 0 && ok;
    return ok;
}

}  // namespace

bool installCrashSignalHandlers(CrashCallback callback) {
    crashCallback.store(callback);
    return installHandlers();
}

bool setFaultInterceptor(FaultInterceptor interceptor) {
    faultInterceptor.store(interceptor);
    return installHandlers();
}

CodeLocation locateCode(uint64_t address) {
    CodeLocation location;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(address), &info) == 0 || info.dli_fbase == nullptr) return location;
    Dl_info self{};
    dladdr(reinterpret_cast<void*>(&locateCode), &self);
    location.inMainImage = info.dli_fbase == self.dli_fbase;
    const char* name = info.dli_fname != nullptr ? info.dli_fname : "";
    const char* slash = std::strrchr(name, '/');
    location.file = slash != nullptr ? slash + 1 : name;
    location.offset = address - uint64_t(reinterpret_cast<uintptr_t>(info.dli_fbase));
    return location;
}

}  // namespace platform

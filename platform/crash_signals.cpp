#include "platform/crash_signals.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/stack_walk.h"

namespace platform {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// Room for the handler, its back-trace and the crash callback's waits; the
// pages are mapped only when touched.
constexpr size_t kAlternateStackBytes = 256 * 1024;

std::atomic<CrashCallback> crashCallback{nullptr};
std::atomic<FaultInterceptor> faultInterceptor{nullptr};
std::atomic<bool> installed{false};

uint64_t instructionOf(void* context) {
#if defined(__x86_64__)
    return uint64_t(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#else
    (void)context;
    return 0;
#endif
}

// The record of this thread's fault while its stack is being walked: a
// fault inside the walk (which reads nothing it has not checked, so this is
// a guard only) hands the record on as far as it got.
thread_local CrashRecord* __attribute__((tls_model("initial-exec"))) recordBeingWalked = nullptr;

// Hands the record to the callback; then the default action ends the
// process when the handler returns (a fault repeats at once; abort and
// raised signals are sent again).
void endWith(const CrashRecord& crashRecord, int signal, const siginfo_t* info) {
    if (CrashCallback callback = crashCallback.load()) callback(crashRecord);
    struct sigaction standard{};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    if (info == nullptr || info->si_code <= 0) raise(signal);
}

void onFatalSignal(int signal, siginfo_t* info, void* context) {
    if ((signal == SIGSEGV || signal == SIGTRAP)) {
        if (FaultInterceptor interceptor = faultInterceptor.load()) {
            if (interceptor(signal, info, context)) return;
        }
    }
    if (CrashRecord* unfinished = recordBeingWalked) {
        recordBeingWalked = nullptr;
        endWith(*unfinished, signal, info);
        return;
    }
    // Everything that needs no read of the thread's memory is stored first.
    CrashRecord crashRecord;  // on this handler's own stack
    crashRecord.signal = signal;
    crashRecord.code = info != nullptr ? info->si_code : 0;
    crashRecord.faultAddress = info != nullptr ? uint64_t(reinterpret_cast<uintptr_t>(info->si_addr)) : 0;
    crashRecord.instructionAddress = instructionOf(context);
    crashRecord.threadId = currentThreadId();
    // The walk starts at the interrupted instruction, which may lie where no
    // code is, and reads the stack only where it can be read. A fault in it
    // would otherwise be blocked here, and the kernel would end the process
    // at once: it is let through to the guard above.
    recordBeingWalked = &crashRecord;
    sigset_t faults;
    sigset_t former;
    sigemptyset(&faults);
    sigaddset(&faults, SIGSEGV);
    sigaddset(&faults, SIGBUS);
    pthread_sigmask(SIG_UNBLOCK, &faults, &former);
    walkInterruptedStack(context, crashRecord.frames, 32, crashRecord.depth);
    pthread_sigmask(SIG_SETMASK, &former, nullptr);
    recordBeingWalked = nullptr;
    endWith(crashRecord, signal, info);
}

void onTrap(int signal, siginfo_t* info, void* context) {
    if (FaultInterceptor interceptor = faultInterceptor.load()) {
        if (interceptor(signal, info, context)) return;
    }
    onFatalSignal(signal, info, context);
}

}  // namespace

uint64_t currentThreadId() { return uint64_t(syscall(SYS_gettid)); }

ThreadSignalStack::ThreadSignalStack() {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t bytes = kAlternateStackBytes + page;
    void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) return;
    // The lowest page stays unusable: a handler that overflows the stack
    // faults there instead of writing over whatever lies below.
    mprotect(mapping, page, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<uint8_t*>(mapping) + page;
    stack.ss_size = kAlternateStackBytes;
    if (sigaltstack(&stack, &former_) != 0) {
        munmap(mapping, bytes);
        return;
    }
    mapping_ = mapping;
    mappedBytes_ = bytes;
}

ThreadSignalStack::~ThreadSignalStack() {
    if (mapping_ == nullptr) return;
    // The former stack goes back before this one is unmapped; should the
    // system refuse (the thread runs on this stack), the mapping stays, as
    // an alternate stack that points at unmapped memory would be worse.
    stack_t former = former_;
    if ((former.ss_flags & SS_DISABLE) != 0) {
        former.ss_sp = nullptr;
        former.ss_size = 0;
        former.ss_flags = SS_DISABLE;
    } else {
        former.ss_flags = 0;
    }
    if (sigaltstack(&former, nullptr) == 0) munmap(mapping_, mappedBytes_);
}

bool currentThreadHasSignalStack() {
    stack_t current{};
    return sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0;
}

namespace {

bool installHandlers() {
    if (installed.exchange(true)) return true;
    // One walk of this thread's own stack binds the lookups the walk uses,
    // which must not happen for the first time inside a handler.
    ucontext_t here;
    if (getcontext(&here) == 0) {
        void* warmUp[4];
        int depth = 0;
        walkInterruptedStack(&here, warmUp, 4, depth);
    }
    if (!currentThreadHasSignalStack()) {
        static ThreadSignalStack* const installerStack = new ThreadSignalStack;  // kept to the process's end
        (void)installerStack;
    }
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

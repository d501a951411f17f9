#include "diag/ram_trap.h"

#include <stdio_ext.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/crash_signals.h"
#include "platform/env_switch.h"
#include "platform/signal_safe_line.h"
#include "platform/stack_walk.h"
#include "platform/watched_memory_read.h"

namespace RamTrap {

namespace {

constexpr uint32_t kOffsetLimit = 0x1FFFFFD;
constexpr uintptr_t kPageBytes = 4096;
constexpr int kMaxReports = 40;
constexpr uint64_t kTrapFlag = 0x100;

std::atomic<uint8_t*> watchedWord{nullptr};
std::atomic<uint8_t*> protectedPage{nullptr};
uint32_t lastValue = 0;
std::atomic<int> reports{0};
uint64_t imageBase = 0;
thread_local bool stepPending = false;

uint32_t readWord(const uint8_t* word) {
    uint32_t value;
    std::memcpy(&value, word, 4);
    return value;
}

// In the trap's signal handler: no lock, no allocation. The writer's stack
// is walked from the trapped context with checked reads, and the line goes
// out in one write, ahead of whatever stdio still holds (its lock may be
// held by the very thread that wrote the word).
void report(uint32_t before, uint32_t after, uint64_t rip, const void* context) {
    void* frames[24];
    int depth = 0;
    platform::walkInterruptedStack(context, frames, 24, depth);
    platform::SignalSafeLine line;
    line.add("[trappola] 0x");
    line.hex(before);
    line.add(" -> 0x");
    line.hex(after);
    line.add(", thread ");
    line.decimal(platform::currentThreadId());
    line.add(", rip=+0x");
    line.hex(rip - imageBase);
    line.add(" pila:");
    for (int i = 0; i < depth; ++i) {
        line.add(" +0x");
        line.hex(uint64_t(reinterpret_cast<uintptr_t>(frames[i])) - imageBase);
    }
    line.add("\n");
    [[maybe_unused]] ssize_t written = write(1, line.data(), line.size());
}

bool onFault(int signal, siginfo_t* info, void* context) {
    uint8_t* page = protectedPage.load();
    if (page == nullptr) return false;
    auto* uc = static_cast<ucontext_t*>(context);
    if (signal == SIGSEGV) {
        const auto* address = static_cast<uint8_t*>(info->si_addr);
        if (address < page || address >= page + kPageBytes) return false;
        mprotect(page, kPageBytes, PROT_READ | PROT_WRITE);
        uc->uc_mcontext.gregs[REG_EFL] |= greg_t(kTrapFlag);
        stepPending = true;
        return true;
    }
    if (signal != SIGTRAP || !stepPending) return false;
    stepPending = false;
    uc->uc_mcontext.gregs[REG_EFL] &= ~greg_t(kTrapFlag);
    const uint32_t now = readWord(watchedWord.load());
    if (now != lastValue && reports.fetch_add(1) < kMaxReports) {
        report(lastValue, now, uint64_t(uc->uc_mcontext.gregs[REG_RIP]), context);
    }
    lastValue = now;
    mprotect(page, kPageBytes, PROT_READ);
    return true;
}

}  // namespace

std::optional<Setting> parseSetting(std::string_view text, const char** refusal) {
    const auto refuse = [refusal](const char* why) -> std::optional<Setting> {
        if (refusal != nullptr) *refusal = why;
        return std::nullopt;
    };
    Setting setting;
    const size_t comma = text.find(',');
    const std::string_view offsetText = text.substr(0, comma);
    if (!offsetText.empty()) {
        const std::optional<uint64_t> offset = platform::parseWholeHex(offsetText);
        if (!offset) return refuse("not a hexadecimal offset, a comma and whole seconds");
        if (*offset >= kOffsetLimit) return refuse("the word lies outside guest RAM");
        setting.offset = uint32_t(*offset);
    }
    if (comma != std::string_view::npos && comma + 1 < text.size()) {
        const std::optional<int64_t> delay = platform::parseWholeInteger(text.substr(comma + 1));
        if (!delay || *delay < 0 || *delay > INT32_MAX) {
            return refuse("not a hexadecimal offset, a comma and whole seconds");
        }
        setting.delaySeconds = int32_t(*delay);
    }
    return setting;
}

bool arm(uint8_t* rdram, uint32_t offset) {
    const platform::CodeLocation self = platform::locateCode(uint64_t(reinterpret_cast<uintptr_t>(&arm)));
    imageBase = uint64_t(reinterpret_cast<uintptr_t>(&arm)) - self.offset;
    uint8_t* word = rdram + offset;
    lastValue = readWord(word);
    watchedWord.store(word);
    // A word across a page boundary is watched through its first page.
    uint8_t* page = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(word) & ~(kPageBytes - 1));
    protectedPage.store(page);
    platform::setFaultInterceptor(&onFault);
    // Reads from host files into the page then go through a bounce buffer:
    // the kernel's own writes would fail on the protected page.
    platform::setWatchedRange(page, kPageBytes);
    const bool ok = mprotect(page, kPageBytes, PROT_READ) == 0;
    // The reports bypass stdio (its lock is not for a signal handler), so
    // stdio passes on each whole line at once: a fully buffered standard
    // output (a file) would hold the program's lines back behind the
    // reports. An unbuffered one stays so.
    if (__flbf(stdout) == 0 && __fbufsize(stdout) != 1) std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("[trappola] armata su RAM+0x%lx: %d\n", (unsigned long)offset, ok ? 1 : 0);
    std::fflush(stdout);
    return ok;
}

}  // namespace RamTrap

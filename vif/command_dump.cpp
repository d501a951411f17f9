/*
 * Two independent diagnostics share one process-wide object, built from environment switches on
 * the first call of vifCommandDump(). Command lines are rationed by two atomics, the start time
 * and the count printed, so that path takes no lock; micro memory dumps go through a mutex and one
 * flag per slot.
 */
#include "vif/command_dump.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <vector>

#include "platform/env_switch.h"
#include "platform/named_output.h"

namespace {

int64_t nowNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

VifCommandDump::VifCommandDump(int64_t commandLines, double delaySeconds, std::string microDumpPrefix)
    : commandLines_(commandLines),
      delayNanos_(static_cast<int64_t>(delaySeconds * 1e9)),
      microDumpPrefix_(std::move(microDumpPrefix)) {}

void VifCommandDump::noteVif1Command(uint32_t code, size_t at, size_t streamSize, const VifRegisters& registers,
                                     const uint8_t* next, size_t nextSize) {
    if (commandLines_ <= 0) return;
    const int64_t now = nowNanos();
    int64_t first = 0;
    // Runs before the NOP test, so a NOP starts the clock too. When the exchange fails it loads
    // the stored start time into first.
    if (firstCommandNanos_.compare_exchange_strong(first, now)) first = now;
    if (((code >> 24) & 0x7F) == 0) return;  // NOP
    if (printed_.load(std::memory_order_relaxed) >= commandLines_ || now - first < delayNanos_) return;
    // Claims one line: threads that pass the load above together still print no more than
    // commandLines_ between them.
    if (printed_.fetch_add(1) >= commandLines_) return;
    std::printf("[vif] %08x pos=%u/%u cycle=%x mode=%x mask=%x tops=%x", code, static_cast<unsigned>(at),
                static_cast<unsigned>(streamSize), registers.cycle, registers.mode, registers.mask, registers.tops);
    // Matches command bytes 0x60-0x7F, the UNPACK range, ignoring the top bit: 0x6C passes, while
    // 0x4A (MPG) gives 0x40 and fails.
    if (((code >> 24) & 0x60) == 0x60 && nextSize >= 16) {
        uint32_t words[4];
        std::memcpy(words, next, 16);
        std::printf(" dati %08x %08x %08x %08x", words[0], words[1], words[2], words[3]);
    }
    std::printf("\n");
}

void VifCommandDump::noteMicroLoad(uint32_t num, const uint8_t* microMemory, size_t microSize) {
    if (microDumpPrefix_.empty()) return;
    std::lock_guard<std::mutex> lock(microDumpMutex_);
    // The low 8 bits pick the slot, so 256 shares slot 0. The flag is set before the write, so
    // each slot gets one attempt.
    if (microDumped_[num & 0xFF]) return;
    microDumped_[num & 0xFF] = true;
    const std::string path = microDumpPrefix_ + "_" + std::to_string(num) + ".bin";
    const std::vector<uint8_t> zeros(kMicroDumpLeadingZeros, 0);
    platform::writeNamedOutput("VEK_MPGDUMP", path, {{zeros.data(), zeros.size()}, {microMemory, microSize}});
}

namespace {

// The command lines VEK_VIFDUMP asks for: a whole number of 0 or more.
int64_t commandLinesFromSwitch() {
    return platform::envCount("VEK_VIFDUMP", 0, "no VIF1 command dump");
}

// The seconds VEK_VIFDUMP_DA waits for: a number of 0 or more.
double delayFromSwitch() {
    // A billion seconds is as good as never, and its nanoseconds still fit.
    return std::min(platform::envSeconds("VEK_VIFDUMP_DA", 0.0, "from the first command"), 1e9);
}

}  // namespace

VifCommandDump& vifCommandDump() {
    static VifCommandDump dump(commandLinesFromSwitch(), delayFromSwitch(),
                               platform::envValue("VEK_MPGDUMP") ? platform::envValue("VEK_MPGDUMP") : "");
    return dump;
}

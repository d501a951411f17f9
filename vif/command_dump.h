#pragma once
// The VIF1 diagnostic dumps: VEK_VIFDUMP=n prints the first n VIF1 commands
// other than NOP (once VEK_VIFDUMP_DA seconds have passed since the first
// command), and VEK_MPGDUMP=prefix writes VU1 micro memory to a file at the
// first MPG of each NUM value. Both switches are read once.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "runtime/io_registers.h"

class VifCommandDump {
public:
    // Bytes of zeros in front of the micro memory in a dump file.
    static constexpr size_t kMicroDumpLeadingZeros = 16968;

    VifCommandDump(int64_t commandLines, double delaySeconds, std::string microDumpPrefix);

    // One VIF1 command at byte position `at` of a stream of streamSize bytes;
    // `next` holds the nextSize bytes that follow the command word.
    void noteVif1Command(uint32_t code, size_t at, size_t streamSize, const VifRegisters& registers,
                         const uint8_t* next, size_t nextSize);
    // An MPG with this NUM loaded micro memory.
    void noteMicroLoad(uint32_t num, const uint8_t* microMemory, size_t microSize);

private:
    const int64_t commandLines_;
    const int64_t delayNanos_;
    const std::string microDumpPrefix_;
    std::atomic<int64_t> printed_{0};
    std::atomic<int64_t> firstCommandNanos_{0};
    std::mutex microDumpMutex_;
    std::array<bool, 256> microDumped_{};
};

// The process-wide dump, configured from the environment.
VifCommandDump& vifCommandDump();

// XGKICK: the PATH1 transfer from VU1 data memory. It runs beside the
// microprogram, one quadword every second cycle, reads each GIF tag as it
// arrives and hands the packet on as one block at the end of its EOP tag.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "vif/gif_packet_queue.h"
#include "gs/front_end.h"
#include "platform/env_switch.h"
#include "platform/named_output.h"
#include "runtime/guest_memory.h"
#include "vu/vu1_engine_choice.h"
#include "vu/vu_core.h"
#include "vu/vu_fp_environment.h"
#include "vif/path.h"

namespace {

constexpr uint32_t kQuadword = 16;
// The last offset at which a whole quadword still fits in the staging buffer.
constexpr uint32_t kLastStagingQuadword = VuCore::kKickStagingBytes - kQuadword;  // 65,520
constexpr uint32_t kPath1 = 1;

// Data bytes that follow a GIF tag, from its low 64 bits.
uint64_t gifTagDataBytes(uint64_t tag) {
    const uint64_t nloop = tag & 0x7FFF;
    const uint64_t flg = (tag >> 58) & 3;
    uint64_t nreg = (tag >> 60) & 0xF;
    // A register count field of 0 stands for 16, so it must be replaced before the products below.
    if (nreg == 0) nreg = 16;
    switch (flg) {
        case 0: return nloop * nreg * 16;                    // PACKED
        // Registers take 8 bytes each, so an odd total leaves half a quadword: 3 loops of 5
        // registers are 120 bytes, and (120 + 8) & ~15 = 128. An even total is unchanged: 32 + 8 =
        // 40 masks back to 32.
        case 1: return (nloop * nreg * 8 + 8) & ~uint64_t(15);  // REGLIST, rounded up to a quadword
        default: return nloop * 16;                          // IMAGE, and 3 handled as IMAGE
    }
}

}  // namespace

double vu1DumpDelaySeconds() {
    static const double seconds = platform::envSeconds("VEK_VU1DUMP_DA", 0.0, "at the first packet end");
    return seconds;
}

namespace {

// The dump switches, read once per process.
struct DumpSwitches {
    std::string path;
    double delaySeconds = 0;
    std::chrono::steady_clock::time_point reference;
};

// The reference time is taken on the first call, which comes from maybeDump at a packet end, so
// the delay counts from that packet and not from process start.
const DumpSwitches& dumpSwitches() {
    static const DumpSwitches switches = [] {
        DumpSwitches s;
        if (const char* path = std::getenv("VEK_VU1DUMP")) s.path = path;
        s.delaySeconds = vu1DumpDelaySeconds();
        s.reference = std::chrono::steady_clock::now();
        return s;
    }();
    return switches;
}

// Shared by all cores in the process and set before the write, so a failed dump is not tried
// again.
std::atomic<bool> dumpAttempted{false};

void writeDump(const VuCore& vu, const std::string& path) {
    // 146 words in the order VF (128), VI (16), pc, kick address.
    uint32_t registers[32 * 4 + 16 + 2];
    uint32_t* at = registers;
    for (const VuVector& reg : vu.vf) at = std::copy_n(reg.u, 4, at);
    at = std::copy_n(vu.vi, 16, at);
    *at++ = vu.pc;
    *at++ = vu.kickAddress;
    const bool withCode = vu.guestMemory != nullptr && vu.guestMemory->vu1CodeMemory != nullptr;
    const bool written = platform::writeNamedOutput(
        "VEK_VU1DUMP", path,
        {{vu.dataMemory, vu.dataSize},
         {registers, sizeof registers},
         {withCode ? vu.guestMemory->vu1CodeMemory : nullptr, withCode ? size_t(GuestMemory::kVu1MemorySize) : 0}});
    if (!written) return;
    std::printf("[vek] VU1 copiata: pc=0x%x kick=0x%x\n", vu.pc, vu.kickAddress);
    std::fflush(stdout);
}

void maybeDump(const VuCore& vu) {
    const DumpSwitches& switches = dumpSwitches();
    if (switches.path.empty() || dumpAttempted.load(std::memory_order_relaxed)) return;
    const std::chrono::duration<double> since = std::chrono::steady_clock::now() - switches.reference;
    // Tested before the flag is taken, so a packet that ends too early does not use up the one
    // attempt.
    if (since.count() < switches.delaySeconds) return;
    // The exchange lets exactly one thread through if several pass the relaxed check above.
    if (dumpAttempted.exchange(true)) return;
    writeDump(vu, switches.path);
}

}  // namespace

// Resets all transfer state, so an earlier packet must have ended before the call or its staged
// bytes are lost.
void VuCore::startXgkick(uint32_t quadwordAddress) {
    if (unit != 1 || dataMemory == nullptr || dataSize < kQuadword) return;
    kickActive = 1;
    kickTagEop = 0;
    // The address counts quadwords and wraps at the memory size: with 16,384 bytes, 0x405 becomes
    // 0x4050 and then 0x50.
    kickAddress = static_cast<uint32_t>((uint64_t(quadwordAddress & 0xFFFF) * kQuadword) % dataSize);
    kickPacketLength = 0;
    kickStaged = 0;
    kickTagEnd = 0;
    // Starting at 1 makes the first step reach 2 and move a quadword at once; after that every
    // second step moves one.
    kickBudget = 1;
    kickStartCycle = cycle;
}

void VuCore::stepXgkick() {
    if (!kickActive) return;
    if (dataMemory == nullptr || dataSize == 0) {
        // The data memory went away under the transfer: it can never finish.
        kickActive = 0;
        return;
    }
    kickBudget += 1;
    while (kickBudget >= 2) {
        kickBudget -= 2;
        if (kickStaged > kLastStagingQuadword) {
            reportReservedInstruction(false, static_cast<uint32_t>(kVuXgkickFailed));
            kickActive = 0;
            return;
        }
        const uint32_t pos = kickStaged;
        const uint64_t source = (uint64_t(kickAddress) + pos) % dataSize;
        // The byte loop is needed only when a quadword straddles the end of data memory, which
        // takes a dataSize that is not a multiple of 16.
        if (source + kQuadword <= dataSize) {
            std::memcpy(kickStaging + pos, dataMemory + source, kQuadword);
        } else {
            for (uint32_t k = 0; k < kQuadword; ++k) {
                kickStaging[pos + k] = dataMemory[(uint64_t(kickAddress) + pos + k) % dataSize];
            }
        }
        kickStaged += kQuadword;
        // 0 means the quadword just staged is a tag. A real end is at least 16, so the marker
        // cannot be confused with one.
        if (kickTagEnd == 0) {
            uint64_t tag = 0;
            std::memcpy(&tag, kickStaging + pos, sizeof(tag));
            const uint64_t bytes = gifTagDataBytes(tag);
            // Checks the tag and all its data against the remaining room before the sum is
            // narrowed to 32 bits, so the data quadwords that follow are known to fit.
            if (bytes + kQuadword > uint64_t(kKickStagingBytes) - pos) {
                reportReservedInstruction(false, static_cast<uint32_t>(kVuXgkickFailed));
                kickActive = 0;
                return;
            }
            kickTagEnd = static_cast<uint32_t>(pos + kQuadword + bytes);
            kickTagEop = static_cast<uint8_t>((tag >> 15) & 1);
            if (kickTagEop) kickPacketLength = kickTagEnd;
        }
        // A tag without data ends at its own quadword, so it is finished in the same pass that
        // read it.
        if (kickStaged >= kickTagEnd) {
            if (kickTagEop) {
                finishXgkickPacket();
            } else {
                // Without EOP the packet goes on: clearing the end makes the next quadword a tag,
                // while kickStaged keeps growing.
                kickTagEnd = 0;
                kickTagEop = 0;
            }
        }
        if (!kickActive) return;
    }
}

// Hands the staged bytes to the first receiver present: the capture list, then the path of guest
// memory, then the GS front end. With none of them the packet is dropped, but the transfer still
// ends.
void VuCore::finishXgkickPacket() {
    if (!kickActive) return;
    maybeDump(*this);
    if (packetCapture != nullptr) {
        packetCapture->emplace_back(kickStaging, kickStaging + kickPacketLength);
    } else if (guestMemory != nullptr) {
        VuCallerEnvironmentScope callerEnvironment;
        VifPath(*guestMemory).submitGifPacket(kPath1, kickStaging, kickPacketLength, true, false);
    } else if (gsFrontEnd != nullptr) {
        VuCallerEnvironmentScope callerEnvironment;
        gsFrontEnd->parseGifPacket(kickStaging, kickPacketLength);
    }
    // Ends the loop in stepXgkick, which checks this after each quadword.
    kickActive = 0;
}

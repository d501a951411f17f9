// The engine of a VU1 run: the verification when the F6 exact check is on
// or VEK_VU1VERIFICA's deadline has passed, else the fast path when it takes
// the program, else the exact interpreter. The verification runs both engines
// from the same state, prints the differences, and keeps the interpreter's
// result and packets.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "gs/front_end.h"
#include "platform/env_switch.h"
#include "runtime/guest_memory.h"
#include "vu/vu1_engine_choice.h"
#include "vu/vu1_fast_handlers.h"
#include "vu/vu_core.h"
#include "vif/path.h"

// Decides for each run whether another engine takes the program, and can compare the two engines.
// The switch text is read once and becomes a deadline on first use; runOnOtherEngine tests it
// together with the F6 toggle. verifyProgram runs the interpreter, rewinds registers, cycle and
// data memory, runs the fast path, compares, puts the interpreter's state back and only then
// delivers packets. Its verifying flag keeps the inner run from being verified again. The toggle
// and the counters are atomics that last as long as the process.
std::chrono::steady_clock::time_point vu1VerifyDeadline(std::chrono::steady_clock::time_point now,
                                                        const char* seconds) {
    using Clock = std::chrono::steady_clock;
    // strtoll gives 0 for text without a number and saturates on overflow, so the clamp below gets
    // a defined value for any text.
    const long long asked = seconds != nullptr ? std::strtoll(seconds, nullptr, 10) : 0;
    // Seconds as far as the clock reaches from now, either way: a larger value saturates.
    // Whole seconds the clock's duration holds, one kept in hand for the
    // rounding of now to seconds; the side now leans to is shortened by now.
    const long long reach = std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max()).count() - 1;
    const long long since = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // With a 64-bit nanosecond clock, reach is 9223372035 seconds. If now is at 1000, latest is
    // 9223371034 and the sum is 9223372034, still inside the clock's range.
    const long long latest = since > 0 ? reach - since - 1 : reach;
    const long long earliest = since > 0 ? -reach : -reach - since + 1;
    // The clamp comes before the conversion to clock ticks, because the multiplication in that
    // conversion could overflow.
    return now + std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(std::clamp(asked, earliest, latest)));
}

// Returns null for an accepted value, an unset variable included, and otherwise the reason for the
// refusal. " +5 " passes; "-1", "1.5" and "++5" do not.
const char* vu1VerifyRefusal(const char* seconds) {
    if (seconds == nullptr) return nullptr;
    std::string_view text(seconds);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // The test for empty text is needed because all_of is true for an empty range, which would let
    // "" or a lone "+" through.
    const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    return digits ? nullptr : "not a whole number of seconds of 0 or more";
}

const char* vu1VerifySwitch() {
    // The static runs this once, so the refusal is reported a single time and later changes of the
    // variable have no effect.
    static const char* const value = [] {
        const char* text = std::getenv("VEK_VU1VERIFICA");
        if (const char* refusal = vu1VerifyRefusal(text)) {
            platform::reportSwitchValue("VEK_VU1VERIFICA", text, refusal, "from the first VU1 program");
        }
        // A refused text is returned too. Being non-null, it still switches the verification on,
        // and verifySwitch gives it a delay of 0 seconds.
        return text;
    }();
    return value;
}

namespace {

std::atomic<uint8_t> vuExactCheck{0};

// A null value means the variable is not set; the deadline is then ignored.
struct VerifySwitch {
    const char* value = nullptr;
    std::chrono::steady_clock::time_point deadline;
};

const VerifySwitch& verifySwitch() {
    // The delay counts from the first call, not from the start of the process.
    static const VerifySwitch s = [] {
        VerifySwitch v;
        v.value = vu1VerifySwitch();
        // A refused value counts from the first program, as 0 does.
        v.deadline = vu1VerifyDeadline(std::chrono::steady_clock::now(),
                                       vu1VerifyRefusal(v.value) == nullptr ? v.value : nullptr);
        return v;
    }();
    return s;
}

// Totals over all verified programs. lines also counts the differences that were no longer
// printed.
struct VerifyStats {
    std::atomic<uint32_t> equal{0};
    std::atomic<uint32_t> different{0};
    std::atomic<uint32_t> lines{0};
};
VerifyStats vuVerifyStats;

constexpr uint32_t kMaxDifferenceLines = 120;
constexpr uint32_t kStatsPeriod = 2000;

// The compared and kept registers: vf to r, pc, and macFlag through branchDelay.
struct VuRegisterState {
    VuVector vf[32];
    uint32_t vi[16];
    VuVector acc;
    uint32_t q, p, i, r, pc;
    uint32_t macFlag, clipFlag, statusFlag;
    uint64_t cycleCopy;
    uint8_t endAfterNext, stopAfterDelaySlot, dBitEnable, tBitEnable, stoppedByD, stoppedByT;
    uint32_t top, itop;
    uint8_t branchPending;
    uint32_t branchTarget, branchDelay;

    // Slots, ready cycles, cycle and clipChain are not part of the snapshot, so verifyProgram has
    // to rewind those itself.
    static VuRegisterState of(const VuCore& vu) {
        VuRegisterState s{};
        std::memcpy(s.vf, vu.vf, sizeof(s.vf));
        std::memcpy(s.vi, vu.vi, sizeof(s.vi));
        s.acc = vu.acc;
        s.q = vu.q, s.p = vu.p, s.i = vu.i, s.r = vu.r, s.pc = vu.pc;
        s.macFlag = vu.macFlag, s.clipFlag = vu.clipFlag, s.statusFlag = vu.statusFlag;
        s.cycleCopy = vu.cycleCopy;
        s.endAfterNext = vu.endAfterNext, s.stopAfterDelaySlot = vu.stopAfterDelaySlot;
        s.dBitEnable = vu.dBitEnable, s.tBitEnable = vu.tBitEnable;
        s.stoppedByD = vu.stoppedByD, s.stoppedByT = vu.stoppedByT;
        s.top = vu.top, s.itop = vu.itop;
        s.branchPending = vu.branchPending, s.branchTarget = vu.branchTarget, s.branchDelay = vu.branchDelay;
        return s;
    }
    // Mirrors of() field by field. A register added to one must be added to the other, or the
    // second engine starts from a value the first one left.
    void restore(VuCore& vu) const {
        std::memcpy(vu.vf, vf, sizeof(vf));
        std::memcpy(vu.vi, vi, sizeof(vi));
        vu.acc = acc;
        vu.q = q, vu.p = p, vu.i = i, vu.r = r, vu.pc = pc;
        vu.macFlag = macFlag, vu.clipFlag = clipFlag, vu.statusFlag = statusFlag;
        vu.cycleCopy = cycleCopy;
        vu.endAfterNext = endAfterNext, vu.stopAfterDelaySlot = stopAfterDelaySlot;
        vu.dBitEnable = dBitEnable, vu.tBitEnable = tBitEnable;
        vu.stoppedByD = stoppedByD, vu.stoppedByT = stoppedByT;
        vu.top = top, vu.itop = itop;
        vu.branchPending = branchPending, vu.branchTarget = branchTarget, vu.branchDelay = branchDelay;
    }
};

// Collects the result for one program: a single differing value marks the whole program as
// different.
class DifferencePrinter {
public:
    explicit DifferencePrinter(uint32_t entry) : entry_(entry) {}
    void compare(const char* label, int number, uint32_t interpreter, uint32_t fast) {
        if (interpreter == fast) return;
        line(label, number, interpreter, fast);
    }
    void line(const char* label, long number, uint32_t interpreter, uint32_t fast) {
        different_ = true;
        // fetch_add returns the count before the addition, so 0 to 119 print and later lines are
        // dropped. The limit holds for the whole process, and different_ is set before it so that
        // the statistics stay right.
        if (vuVerifyStats.lines.fetch_add(1, std::memory_order_relaxed) < kMaxDifferenceLines) {
            std::printf("[vek] VU1 DIFFERENZA ingresso 0x%x: %s %ld: interprete %08x, veloce %08x\n", entry_, label,
                        number, interpreter, fast);
        }
    }
    bool different() const { return different_; }

private:
    // The pc at which the program started, which tells in the output which program a line belongs
    // to.
    uint32_t entry_;
    bool different_ = false;
};

bool samePackets(const std::vector<std::vector<uint8_t>>& a, const std::vector<std::vector<uint8_t>>& b) {
    // Vector equality covers the number of packets, their order, their sizes and each byte.
    return a == b;
}

}  // namespace

void VuCore::toggleExactCheck() {
    // fetch_xor returns the value before the flip, so 0 means the check has just been switched on.
    const uint8_t was = vuExactCheck.fetch_xor(1, std::memory_order_acq_rel);
    std::fputs(was == 0 ? "[vek] F6: VU1 exact check on: the exact interpreter draws and the fast one is compared "
                          "with it (slow; F6 again to stop)\n"
                        : "[vek] F6: VU1 exact check off: the fast way again\n",
               stdout);
    std::fflush(stdout);
}

// False leaves the program to the interpreter; true means it has already run and its result is in
// this core.
bool VuCore::runOnOtherEngine(const uint8_t* microMemory, uint32_t microSize, uint8_t* data, uint32_t size,
                              GSFrontEnd* gs, GuestMemory* memory, uint32_t cycleBudget) {
    // Fetched before the unit test, so the first call starts the delay, whichever unit it is for.
    const VerifySwitch& verify = verifySwitch();
    // verifyProgram calls run with verifying set. Returning false here makes that run interpret
    // the program instead of starting another verification.
    if (verifying || unit != 1) return false;
    // The steady clock does not go back, so once the deadline has passed, each later VU1 run is
    // verified whatever the toggle says.
    const bool verifyNow = vuExactCheck.load(std::memory_order_acquire) != 0 ||
                           (verify.value != nullptr && std::chrono::steady_clock::now() >= verify.deadline);
    if (verifyNow) {
        verifyProgram(microMemory, microSize, data, size, gs, memory, cycleBudget);
        return true;
    }
    return Vu1FastPath::execute(*this, microMemory, microSize, data, size, memory);
}

void VuCore::verifyProgram(const uint8_t* microMemory, uint32_t microSize, uint8_t* data, uint32_t size,
                           GSFrontEnd* gs, GuestMemory* memory, uint32_t cycleBudget) {
    const uint32_t entry = pc;
    const VuRegisterState start = VuRegisterState::of(*this);
    const uint64_t startCycle = cycle;
    // With null data the copy is empty, and the later copies back are skipped by their empty
    // tests.
    const std::vector<uint8_t> startData(data, data + (data != nullptr ? size : 0));

    // The interpreter first; its packets wait in a list.
    std::vector<std::vector<uint8_t>> interpreterPackets;
    verifying = 1;
    packetCapture = &interpreterPackets;
    run(microMemory, microSize, data, size, gs, memory, cycleBudget);
    const VuRegisterState interpreter = VuRegisterState::of(*this);
    const uint64_t interpreterCycle = cycle;
    const std::vector<uint8_t> interpreterData(data, data + startData.size());

    // Then the fast path from the same state.
    start.restore(*this);
    // Both engines must start at the same cycle, and the register snapshot does not hold it.
    cycle = startCycle;
    if (!startData.empty()) std::memcpy(data, startData.data(), startData.size());
    // The interpreter may have left slots, ready cycles or a halt behind. This and the next line
    // do the work of resetPipelines, once restore has brought clipFlag back.
    clearPipelineState();
    clipChain = clipFlag;
    std::vector<std::vector<uint8_t>> fastPackets;
    packetCapture = &fastPackets;
    const bool fastRan = Vu1FastPath::execute(*this, microMemory, microSize, data, size, memory);
    // The list is a local of this function, so the pointer must not outlive it.
    packetCapture = nullptr;
    verifying = 0;

    // If the fast path declined the program there is nothing to compare, and the run counts
    // neither as equal nor as different.
    if (fastRan) {
        DifferencePrinter differences(entry);
        for (int reg = 1; reg < 32; ++reg) {
            for (int lane = 0; lane < 4; ++lane) {
                // The printed number joins register and lane: 122 is VF12, lane 2, which is z.
                differences.compare("vf", reg * 10 + lane, interpreter.vf[reg].u[lane], vf[reg].u[lane]);
            }
        }
        for (int reg = 1; reg < 16; ++reg) differences.compare("vi", reg, interpreter.vi[reg], vi[reg]);
        for (int lane = 0; lane < 4; ++lane) differences.compare("acc", lane, interpreter.acc.u[lane], acc.u[lane]);
        // P, R and the MAC and status flags are outside the comparison, so a difference there does
        // not mark the program.
        differences.compare("q", 0, interpreter.q, q);
        differences.compare("i", 0, interpreter.i, i);
        differences.compare("clip", 0, interpreter.clipFlag, clipFlag);
        differences.compare("pc", 0, interpreter.pc, pc);
        for (size_t offset = 0; offset + 4 <= interpreterData.size(); offset += 4) {
            uint32_t a = 0, b = 0;
            std::memcpy(&a, interpreterData.data() + offset, 4);
            std::memcpy(&b, data + offset, 4);
            if (a != b) {
                differences.line("dati", static_cast<long>(offset), a, b);
                // The first differing word is enough; going on could use up the line limit on one
                // program.
                break;
            }
        }
        if (!samePackets(interpreterPackets, fastPackets)) {
            const bool firstDiffer = !interpreterPackets.empty() && !fastPackets.empty() &&
                                     interpreterPackets.front() != fastPackets.front();
            // The columns have another meaning here: number is the fast path's packet count, the
            // interpreter column its own count, and the last column 1 if the first packets differ.
            // "pacchetti 3: interprete 00000002, veloce 00000001" means three packets against two,
            // with different first ones.
            differences.line("pacchetti", static_cast<long>(fastPackets.size()),
                             static_cast<uint32_t>(interpreterPackets.size()), firstDiffer ? 1u : 0u);
        }
        // One of the two counters goes up per program, so their sum is the number of programs
        // compared. At 1990 equal and 10 different the sum is 2000 and the totals are printed.
        const uint32_t equalCount =
            differences.different() ? vuVerifyStats.equal.load() : vuVerifyStats.equal.fetch_add(1) + 1;
        const uint32_t differentCount =
            differences.different() ? vuVerifyStats.different.fetch_add(1) + 1 : vuVerifyStats.different.load();
        const bool statsLine = (equalCount + differentCount) % kStatsPeriod == 0;
        if (statsLine) {
            std::printf("[vek] VU1 verifica: %ld programmi uguali, %ld diversi\n", long(equalCount), long(differentCount));
        }
        if (differences.different() || statsLine) std::fflush(stdout);
    }

    // The interpreter's result stays, with the fast path's cycle count when it ran.
    interpreter.restore(*this);
    // restore does not touch cycle, so it still holds the fast path's count at this point.
    if (!fastRan) cycle = interpreterCycle;
    // restore has just brought back the interpreter's cycleCopy, which must match the cycle chosen
    // above.
    cycleCopy = cycle;
    if (!interpreterData.empty()) std::memcpy(data, interpreterData.data(), interpreterData.size());
    // Both runs only collected packets, so each one goes out once, in the interpreter's order.
    // Guest memory's path is preferred, the front end is called directly without it, and with
    // neither the packets are dropped.
    for (const std::vector<uint8_t>& packet : interpreterPackets) {
        if (memory != nullptr) {
            VifPath(*memory).submitGifPacket(1, packet.data(), static_cast<uint32_t>(packet.size()), true, false);
        } else if (gs != nullptr) {
            gs->parseGifPacket(packet.data(), static_cast<uint32_t>(packet.size()));
        }
    }
}

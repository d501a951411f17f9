/*
 * Swaps guest functions listed in a map for a wrapper that records each call, runs the watch
 * points and then runs the original. install() reads the map and the switches; installFromMap()
 * keeps the original entries in savedEntries, where traceCall finds them again by the context's
 * pc. Memory is looked at only when a traced function is called, so a change shows up at the next
 * traced call and not at the write itself. The exit function gets its own hook, which prints the
 * report before it goes on to traceCall.
 */
#include "diag/call_trace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string_view>

#include "platform/env_switch.h"
#include "platform/named_output.h"
#include "platform/regular_file.h"
#include "runtime/ps2_runtime.h"
#include "runtime/r5900_context.h"

namespace CallTrace {

namespace {

constexpr uint32_t kFirstPc = 0x100008;
constexpr uint32_t kEndPc = 0x4AEBF4;
// One slot for each 4-byte word from kFirstPc up to kEndPc: (0x4AEBF4 - 0x100008) / 4 = 965,371.
// The three constants have to change together.
constexpr size_t kSlots = 965'371;
// A map of every slot, each line a long name and its address, fits well within this.
constexpr size_t kMaxMapBytes = 64u << 20;
constexpr uint32_t kExitFunction = 0x124028;
constexpr uint32_t kRingSize = 400;
constexpr uint32_t kRdramBytes = 0x2000000;
// Calls to these are counted and watched like the others but take no place in the ring, which
// leaves its 400 entries to the remaining functions.
constexpr uint32_t kUntracedInRing[] = {0x10EC20, 0x10FBA8, 0x119690, 0x119A00, 0x119C50, 0x1E8E40, 0x2819C0};

struct Call {
    uint32_t pc, ra, a0, a1;
};

// All on the game thread; the report may read them from elsewhere as they stand.
std::vector<GuestFunction> savedEntries;
std::vector<uint32_t> callCounts;
Call ring[kRingSize];
// Counts past the ring's size without wrapping to it; the remainder by kRingSize gives the next
// slot to write.
uint64_t recordedCalls = 0;
bool switchesRead = false;
std::vector<Spy> spies;
std::vector<Guard> guards;
RamDump ramDump;
// The first two come from the switches. The address stays 0 until the first traced call of
// sentinelPc, and that 0 is what marks the sentinel as not yet placed.
uint32_t sentinelPc = 0, sentinelOffset = 0, sentinelAddress = 0, sentinelExpected = 0;
bool sentinelSeen = false, sentinelFired = false;
int anomalousReturns = 0;
bool spyMatrix = false;

// Holds only for a pc from kFirstPc up to kEndPc; a lower one would wrap around as unsigned. For
// example, 0x100010 gives slot 2.
size_t slotOf(uint32_t pc) { return (pc - kFirstPc) / 4; }

// The guest word at an address, byte by byte through the 25-bit mask: an
// unaligned address reads the bytes it names, and a word that would run past
// the end of the 32 MB wraps to its start as each byte's address does.
uint32_t guestWord(const uint8_t* rdram, uint32_t address) {
    uint32_t value = 0;
    // The lowest address supplies the lowest 8 bits: the bytes 78 56 34 12 read as 0x12345678.
    for (uint32_t i = 0; i < 4; ++i) value |= uint32_t(rdram[(address + i) & 0x1FFFFFF]) << (8 * i);
    return value;
}

// A hexadecimal number at text (an optional "0x", then hex digits only),
// moving text past it; empty, with text where it was, when there is none.
std::optional<uint64_t> readHex(const char*& text) {
    size_t used = 0;
    const std::optional<uint64_t> value = platform::readHexAtStart(text, used);
    text += used;
    return value;
}

std::string countOf(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Each list is read up to its first entry that does not fit; an entry left
// over is named once, with what was kept.
void readSwitches() {
    switchesRead = true;
    std::string rest;
    const char* spyText = platform::envValue("VEK_SPIA");
    spies = parseSpyList(spyText, &rest);
    if (!rest.empty()) {
        platform::reportSwitchValue("VEK_SPIA", spyText,
                                    "not function addresses, each with an optional caller after a comma, joined by +",
                                    countOf(spies.size(), "function spied", "functions spied"));
    }
    const char* guardText = platform::envValue("VEK_GUARDIA");
    guards = parseGuardList(guardText, &rest);
    if (!rest.empty()) {
        platform::reportSwitchValue("VEK_GUARDIA", guardText, "not hexadecimal addresses joined by commas",
                                    countOf(guards.size(), "word guarded", "words guarded"));
    }
    const char* dumpText = platform::envValue("VEK_RAMDUMP");
    if (const char* refusal = ramDumpRefusal(dumpText)) {
        platform::reportSwitchValue("VEK_RAMDUMP", dumpText, refusal, "no RAM dump");
        // Clears a setting left by an earlier install, so that a refused value cannot leave the
        // old dump armed.
        ramDump = RamDump{};
    } else {
        ramDump = parseRamDump(dumpText);
    }
    spyMatrix = platform::envExists("VEK_SPIA_MAT");
}

// A sentinel switch's hexadecimal value; 0 when unset or refused (named).
uint32_t sentinelSwitch(const char* name, const char* used) {
    const char* value = platform::envValue(name);
    if (value == nullptr) return 0;
    const std::optional<uint64_t> number = platform::parseWholeHex(value);
    if (number && *number <= UINT32_MAX) return uint32_t(*number);
    platform::reportSwitchValue(name, value, "not a hexadecimal number of 32 bits", used);
    return 0;
}

// Watches the stack word where a function is expected to save its return address. The first traced
// call of sentinelPc fixes the address, later calls wait until the word holds that ra, and from
// then on the first different value is reported, once.
void checkSentinel(const uint8_t* rdram, uint32_t pc, uint32_t ra, uint32_t sp) {
    if (sentinelAddress != 0 && !sentinelFired) {
        const uint32_t word = guestWord(rdram, sentinelAddress);
        if (!sentinelSeen) {
            // The function has not stored ra yet when its own call is traced, so a mismatch means
            // nothing until the expected value has been seen.
            sentinelSeen = word == sentinelExpected;
            return;
        }
        if (word == sentinelExpected) return;
        sentinelFired = true;
        std::printf("[vek] SENTINELLA: [0x%x] da 0x%x a 0x%x, prima della chiamata a 0x%x (ra 0x%x)\n", sentinelAddress,
                    sentinelExpected, word, pc, ra);
        std::fflush(stdout);
        return;
    }
    if (pc == sentinelPc && sentinelPc != 0 && sentinelAddress == 0) {
        // sp is the value at entry, before the function makes its own frame, so the slot lies
        // below it: sp 0x1FFF000 with offset 0x10 watches 0x1FFEFF0.
        sentinelAddress = sp - sentinelOffset;
        sentinelExpected = ra;
        std::printf("[vek] sentinella su [0x%x] = ra 0x%x di 0x%x\n", sentinelAddress, ra, pc);
    }
}

}  // namespace

// Takes entries such as "2A0010,124000+2B0000": the first only when called with ra 0x124000, the
// second from anywhere. For "2A0010+zz" the list keeps one entry and rest receives "zz".
std::vector<Spy> parseSpyList(const char* text, std::string* rest) {
    std::vector<Spy> list;
    if (rest != nullptr) rest->clear();
    if (text == nullptr) return list;
    // Where reading stopped: the text of the entry it did not take.
    const char* stop = text;
    for (;;) {
        Spy spy;
        const std::optional<uint64_t> pc = readHex(text);
        if (!pc) break;
        spy.pc = uint32_t(*pc);
        if (*text == ',') {
            ++text;
            const std::optional<uint64_t> caller = readHex(text);
            // A comma with no caller after it is no entry: it would spy on every caller.
            if (!caller) break;
            spy.caller = uint32_t(*caller);
        }
        list.push_back(spy);
        stop = text;
        if (*text != '+') break;
        ++text;
        // Moves past the '+' as well, so a trailing '+' leaves rest empty and is accepted.
        stop = text;
    }
    if (rest != nullptr) *rest = stop;
    return list;
}

std::vector<Guard> parseGuardList(const char* text, std::string* rest) {
    std::vector<Guard> list;
    if (rest != nullptr) rest->clear();
    if (text == nullptr) return list;
    const char* stop = text;
    for (;;) {
        Guard guard;
        const std::optional<uint64_t> address = readHex(text);
        if (!address) break;
        guard.address = uint32_t(*address);
        list.push_back(guard);
        stop = text;
        if (*text != ',') break;
        ++text;
        stop = text;
    }
    if (rest != nullptr) *rest = stop;
    return list;
}

// Does not check the value's form: after a call number it takes the next character as a separator
// and the remainder as the path. readSwitches() calls it only once ramDumpRefusal() has returned
// null.
RamDump parseRamDump(const char* text) {
    RamDump dump;
    if (text == nullptr) return dump;
    const std::optional<uint64_t> pc = readHex(text);
    if (!pc) return dump;
    dump.pc = uint32_t(*pc);
    if (*text == '\0') return dump;
    ++text;
    char* end = nullptr;
    dump.callNumber = uint32_t(std::strtoul(text, &end, 10));
    text = end;
    if (*text == '\0') return dump;
    dump.path = text + 1;
    return dump;
}

// In "2A0010,3,ram.bin" the address takes 6 characters, the digits start at index 7 and end at 8,
// and the path starts at 9. A value with no digits, or with nothing after the second separator, is
// refused.
const char* ramDumpRefusal(const char* text) {
    if (text == nullptr) return nullptr;
    size_t used = 0;
    const std::string_view value(text);
    constexpr const char* kWhy = "not a hexadecimal function address, a call number and a file";
    if (!platform::readHexAtStart(value, used) || used + 1 >= value.size()) return kWhy;
    size_t digits = used + 1;
    while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9') ++digits;
    if (digits == used + 1 || digits + 1 >= value.size()) return kWhy;
    return nullptr;
}

size_t installFromMap(PS2Runtime* runtime, const std::string& mapText) {
    // Done on the first install only: a later one must keep the original entries and the counts
    // already gathered. A non-empty table also tells printReport() that there is something to
    // print.
    if (savedEntries.empty()) {
        savedEntries.assign(kSlots, nullptr);
        callCounts.assign(kSlots, 0);
    }
    std::istringstream lines(mapText);
    std::string line;
    std::getline(lines, line);  // the header
    size_t wrapped = 0;
    while (std::getline(lines, line)) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        size_t used = 0;
        // A field with no number becomes 0, which the range test below rejects.
        const uint64_t pc = platform::readHexAtStart(std::string_view(line).substr(comma + 1), used).value_or(0);
        // A function starts on a word; anything else is no entry of the table.
        if (pc < kFirstPc || pc >= kEndPc || pc % 4 != 0) continue;
        const GuestFunction entry = runtime->lookupGuestFunction(uint32_t(pc));
        // The address is already wrapped, by an earlier install or a repeated line. Saving the
        // wrapper as its own original would make traceCall call itself without end.
        if (entry == &traceCall || entry == &exitHook) continue;
        savedEntries[slotOf(uint32_t(pc))] = entry;
        runtime->replaceGuestFunction(uint32_t(pc), pc == kExitFunction ? &exitHook : &traceCall);
        ++wrapped;
    }
    std::printf("[vek] traccia attiva su %zu funzioni\n", wrapped);
    return wrapped;
}

void install(PS2Runtime* runtime) {
    if (!platform::envIsNonEmpty("VEK_TRACCIA")) return;
    const char* path = platform::envValue("VEK_TRACCIA");
    // The map is named by the user: a regular file only, read within the
    // bound of one line per function slot, so a FIFO or a device in its
    // place never holds the start.
    std::string why;
    const std::optional<std::string> text = platform::readRegularFile(path, kMaxMapBytes, &why);
    if (!text) {
        std::fprintf(stderr, "[vek] VEK_TRACCIA: mappa %s non trovata (%s)\n", path, why.c_str());
        return;
    }
    // Each install reads the switches and arms the sentinel afresh.
    switchesRead = false;
    // Both values are hexadecimal, so an offset written as 10 means 16 bytes. A function address
    // of 0 leaves the sentinel off.
    sentinelPc = sentinelSwitch("VEK_SENTINELLA", "no sentinel");
    sentinelOffset = sentinelSwitch("VEK_SENTINELLA_OFF", "offset 0");
    sentinelAddress = sentinelExpected = 0;
    sentinelSeen = sentinelFired = false;
    installFromMap(runtime, *text);
    // The lists are read now, so a value that does not fit is named at start.
    readSwitches();
}

// Expects ctx->pc to be the address of the wrapped function, since that selects the slot of the
// original. All checks before the original runs see the memory and registers as the caller left
// them.
void traceCall(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    // Covers a caller that used installFromMap() directly, without install().
    if (!switchesRead) readSwitches();
    // Copied now because the original may change the registers; pc, ra, sp and a0 are needed again
    // after it returns.
    const uint32_t pc = ctx->pc;
    const uint32_t ra = ctx->u32(kRegRa);
    const uint32_t sp = ctx->u32(kRegSp);
    const uint32_t a0 = ctx->u32(kRegA0);
    const uint32_t a1 = ctx->u32(kRegA1);
    const uint64_t a0Full = ctx->u64(kRegA0);
    checkSentinel(rdram, pc, ra, sp);

    // The count goes up only when the address matches, because of the order of the tests. With
    // call number 3, two calls pass and the third writes the RAM as it stands at entry.
    if (ramDump.pc == pc && ramDump.pc != 0 && ++ramDump.calls == ramDump.callNumber) {
        if (platform::writeNamedOutput("VEK_RAMDUMP", ramDump.path, {{rdram, kRdramBytes}})) {
            std::printf("[vek] RAM copiata in %s (0x%x, chiamata %u, a0=%llx ra=0x%x)\n", ramDump.path.c_str(), pc,
                        ramDump.callNumber, (unsigned long long)a0Full, ra);
            std::fflush(stdout);
        }
    }
    bool spied = false;
    for (Spy& spy : spies) {
        // The caller is compared with ra, so it must be given as the return address in the calling
        // code, not as the start of the calling function. Each entry reports 12 matching calls at
        // most.
        if (spy.pc != pc || (spy.caller != 0 && spy.caller != ra) || spy.reports >= 12) continue;
        ++spy.reports;
        spied = true;
        std::printf("[vek] spia 0x%x da 0x%x (n.%d): a0=%llx a1=%llx a2=%llx a3=%llx sp=%x\n", pc, ra, spy.reports,
                    (unsigned long long)a0Full, (unsigned long long)ctx->u64(kRegA1),
                    (unsigned long long)ctx->u64(kRegA2), (unsigned long long)ctx->u64(kRegA3), sp);
    }
    for (Guard& guard : guards) {
        // The last value starts at 0, so a word that is not 0 at the first traced call is reported
        // as a change from 0. The function printed is the one about to run; the write happened
        // earlier.
        const uint32_t now = guestWord(rdram, guard.address);
        if (now == guard.last) continue;
        if (guard.reports < 16) {
            ++guard.reports;
            std::printf("[vek] guardia [0x%x]: 0x%x -> 0x%x, prima di 0x%x (ra 0x%x, sp=%x, a0=%x a1=%x)\n", guard.address,
                        guard.last, now, pc, ra, sp, a0, a1);
            std::fflush(stdout);
        }
        guard.last = now;
    }
    if (std::find(std::begin(kUntracedInRing), std::end(kUntracedInRing), pc) == std::end(kUntracedInRing)) {
        // Stored before the original runs, so a caller stands ahead of the traced functions it
        // calls.
        ring[recordedCalls % kRingSize] = Call{pc, ra, a0, a1};
        ++recordedCalls;
    }
    const size_t slot = slotOf(pc);
    ++callCounts[slot];
    savedEntries[slot](rdram, ctx, runtime);

    if (spied) {
        std::printf("[vek] spia 0x%x -> v0=%llx\n", pc, (unsigned long long)ctx->u64(kRegV0));
        // Uses a0 as it was at entry but reads the memory after the call, so the rows show what
        // the function left there. The size test keeps all 64 bytes inside the RAM: 0x1FFFFC0 is
        // the last start accepted.
        const uint32_t matrix = a0 & 0x1FFFFFF;
        if (spyMatrix && matrix + 64 <= kRdramBytes) {
            for (int row = 0; row < 4; ++row) {
                float values[4];
                std::memcpy(values, rdram + matrix + row * 16, 16);
                std::printf("[vek] spia    %g %g %g %g\n", values[0], values[1], values[2], values[3]);
            }
        }
        std::fflush(stdout);
    }
    const uint32_t after = ctx->pc;
    // A plain return leaves pc equal to ra. Another pc is reported only when sp is back at its
    // entry value and pc has moved from the function's start, and for 40 cases at most.
    if (after != ra && ctx->u32(kRegSp) == sp && after != pc && anomalousReturns < 40) {
        ++anomalousReturns;
        std::printf("[vek] ritorno anomalo: 0x%x chiamata con ra=0x%x sp=0x%x -> pc=0x%x\n", pc, ra, sp, after);
        std::fflush(stdout);
    }
}

void exitHook(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    std::printf("[vek] exit(%d) chiamata da ra=0x%x\n", ctx->s32(kRegA0), ctx->u32(kRegRa));
    // The report comes before traceCall, so the exit call itself is not among the calls it lists.
    printReport();
    traceCall(rdram, ctx, runtime);
}

void printReport() {
    if (savedEntries.empty()) return;
    const uint64_t total = recordedCalls;
    const uint64_t shown = std::min<uint64_t>(total, kRingSize);
    std::printf("[vek] traccia: %llu chiamate; ultime %llu:\n", (unsigned long long)total, (unsigned long long)shown);
    // Goes from oldest to newest: after 1,000 calls n runs from 600 to 999, which reads slots 200
    // to 399 and then 0 to 199.
    for (uint64_t n = total - shown; n < total; ++n) {
        const Call& call = ring[n % kRingSize];
        std::printf("[vek]  T 0x%x da 0x%x a0=0x%x a1=0x%x\n", call.pc, call.ra, call.a0, call.a1);
    }
    std::vector<std::pair<uint32_t, uint32_t>> counted;  // count, pc
    for (size_t slot = 0; slot < callCounts.size(); ++slot) {
        // The reverse of slotOf(): slot 2 gives back 0x100010.
        if (callCounts[slot] != 0) counted.emplace_back(callCounts[slot], uint32_t(kFirstPc + slot * 4));
    }
    std::sort(counted.begin(), counted.end(), [](const auto& a, const auto& b) {
        // Highest count first; equal counts are ordered by higher address, which makes the order
        // the same from run to run.
        return a.first != b.first ? a.first > b.first : a.second > b.second;
    });
    std::printf("[vek] funzioni piu' chiamate (%zu diverse):\n", counted.size());
    for (size_t k = 0; k < std::min<size_t>(counted.size(), 4000); ++k) {
        std::printf("[vek]  C %u x 0x%x\n", counted[k].first, counted[k].second);
    }
    std::fflush(stdout);
}

}  // namespace CallTrace

// Comparison mode of the outside VU1 engine: about one built-in VU1 program
// in N runs again in the library from the same state; GIF packets, data
// memory, registers and flags are compared, differences only in the last
// bits are told apart, and at most 20 difference lines are ever printed.

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "vu/vu1_dll_adapter.h"
#include "vu/vu_core.h"

namespace Vu1DllAdapter {

namespace {

constexpr uint64_t kStatisticsPeriodNs = 5000000000ull;

using Packets = std::vector<std::vector<uint8_t>>;

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 511 characters is cut off by vsnprintf, not written past the buffer; the returned
// string is a copy.
std::string format(const char* pattern, ...) {
    char line[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(line, sizeof(line), pattern, args);
    va_end(args);
    return line;
}

float asFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

std::string valuesText(uint32_t ours, uint32_t theirs) {
    // Nine significant digits are enough to tell any two different floats apart, so a difference
    // in the last bit shows in the decimal values too.
    return format("ours 0x%08x (%.9g), theirs 0x%08x (%.9g)", ours, double(asFloat(ours)), theirs,
                  double(asFloat(theirs)));
}

// For integers and bit fields, where closeness means nothing: one unit of difference already
// clears onlyLastBits. The text of the first difference is kept and later ones only update the
// flags.
void noteValueDifference(DifferenceReport& report, const char* name, uint32_t ours, uint32_t theirs) {
    if (ours == theirs) return;
    if (!report.differs) report.text = format("%s: ours 0x%x, theirs 0x%x", name, ours, theirs);
    report.differs = true;
    report.onlyLastBits = false;
}

// Word-by-word comparison of two equal-length blocks: the first differing
// word, how many differ, and whether all only in the last bits.
struct WordDifference {
    uint32_t first = 0, count = 0, ours = 0, theirs = 0;
    bool onlyLastBits = true;
};
WordDifference compareWords(const uint8_t* ours, const uint8_t* theirs, size_t bytes) {
    WordDifference d;
    // A tail shorter than a word is not looked at: of 10 bytes, words 0 and 1 are compared and the
    // last two bytes are left out. The caller has to allow for a count of 0 on blocks that do
    // differ.
    for (size_t w = 0; w + 4 <= bytes; w += 4) {
        uint32_t a, b;
        std::memcpy(&a, ours + w, 4);
        std::memcpy(&b, theirs + w, 4);
        if (a == b) continue;
        if (d.count == 0) {
            d.first = uint32_t(w / 4);
            d.ours = a;
            d.theirs = b;
        }
        ++d.count;
        if (!onlyInLastBits(a, b)) d.onlyLastBits = false;
    }
    return d;
}

DifferenceReport comparePackets(const Packets& ours, const Packets& theirs) {
    DifferenceReport report;
    // With unequal counts there is no telling which packets belong together, so none are compared
    // and only the counts are reported.
    if (ours.size() != theirs.size()) {
        report.differs = true;
        report.onlyLastBits = false;
        report.text = format("GIF packets: ours %zu, theirs %zu", ours.size(), theirs.size());
        return report;
    }
    for (size_t n = 0; n < ours.size(); ++n) {
        const std::vector<uint8_t>& a = ours[n];
        const std::vector<uint8_t>& b = theirs[n];
        std::string text;
        if (a.size() != b.size()) {
            report.onlyLastBits = false;
            text = format("GIF packet %zu of %zu: ours %zu bytes, theirs %zu bytes", n + 1, ours.size(), a.size(),
                          b.size());
        } else if (a != b) {
            const WordDifference d = compareWords(a.data(), b.data(), a.size());
            // A count of 0 here means the packets differ only in tail bytes that compareWords
            // skips; that must not pass as a last-bit difference.
            if (!d.onlyLastBits || d.count == 0) report.onlyLastBits = false;
            // The first differing word is split into quadwords of four: word 13 is shown as qword
            // 3 word 1. Packets are numbered from 1 in the text.
            text = format("GIF packet %zu of %zu, qword %u word %u (%u words differ in it): %s", n + 1, ours.size(),
                          d.first / 4, d.first % 4, d.count, valuesText(d.ours, d.theirs).c_str());
        } else {
            continue;
        }
        if (!report.differs) report.text = text;
        report.differs = true;
    }
    return report;
}

DifferenceReport compareData(const uint8_t* ours, const uint8_t* theirs) {
    DifferenceReport report;
    // Equal memories, which need no word-by-word walk, leave the report at its defaults.
    if (std::memcmp(ours, theirs, kMemoryBytes) == 0) return report;
    const WordDifference d = compareWords(ours, theirs, kMemoryBytes);
    report.differs = true;
    report.onlyLastBits = d.onlyLastBits;
    report.text = format("data memory qword 0x%03x word %u (%u words differ): %s", d.first / 4, d.first % 4, d.count,
                         valuesText(d.ours, d.theirs).c_str());
    return report;
}

DifferenceReport compareRegisters(const VuCore& vu1, const VekvuEntries& e) {
    DifferenceReport report;
    char name[16];
    // Register 0 is left out for both VI and VF, since the VU hardwires it to a constant.
    for (uint32_t n = 1; n < 16; ++n) {
        std::snprintf(name, sizeof(name), "VI%02u", n);
        noteValueDifference(report, name, vu1.vi[n] & 0xFFFF, e.getVi(n) & 0xFFFF);
    }
    static constexpr char kLanes[4] = {'x', 'y', 'z', 'w'};
    for (uint32_t n = 1; n < 32; ++n) {
        uint32_t theirs[4];
        e.getVf(n, theirs);
        for (int l = 0; l < 4; ++l) {
            std::snprintf(name, sizeof(name), "VF%02u.%c", n, kLanes[l]);
            noteDifference(report, name, vu1.vf[n].u[l], theirs[l]);
        }
    }
    uint32_t acc[4];
    e.getAcc(acc);
    for (int l = 0; l < 4; ++l) {
        std::snprintf(name, sizeof(name), "ACC.%c", kLanes[l]);
        noteDifference(report, name, vu1.acc.u[l], acc[l]);
    }
    noteDifference(report, "Q", vu1.q, e.getVi(kVekvuQ));
    noteDifference(report, "P", vu1.p, e.getVi(kVekvuP));
    noteDifference(report, "I", vu1.i, e.getVi(kVekvuI));
    // R holds 23 bits. loadSnapshotIntoLibrary adds exponent bits above them, so these are masked
    // off on both sides.
    noteValueDifference(report, "R", vu1.r & 0x7FFFFF, e.getVi(kVekvuR) & 0x7FFFFF);
    // Rebuilds the library's stop bits from the built-in VU1's two marks, D at bit 9 and T at bit
    // 10, so that they can be compared directly with vpuStat.
    const uint32_t ourStops = (uint32_t(vu1.stoppedByD) << 9) | (uint32_t(vu1.stoppedByT) << 10);
    noteValueDifference(report, "D/T stop", ourStops, e.vpuStat() & 0x600);
    return report;
}

// Kept apart from compareRegisters because a flag difference is only counted and does not make a
// program different. The masks are the widths of the flags: 12, 16 and 24 bits.
bool flagsDiffer(const VuCore& vu1, const VekvuEntries& e) {
    return (vu1.statusFlag & 0xFFF) != (e.getVi(kVekvuStatus) & 0xFFF) ||
           (vu1.macFlag & 0xFFFF) != (e.getVi(kVekvuMac) & 0xFFFF) ||
           (vu1.clipFlag & 0xFFFFFF) != (e.getVi(kVekvuClip) & 0xFFFFFF);
}

void printPeriodStatistics(Vu1DllAdapterState& s, uint64_t elapsedNs) {
    const Vu1ComparePeriod& p = s.period;
    using ull = unsigned long long;
    std::printf(
        "[vek-vu] confronto: last %.1f s: %llu VU1 programs, %llu compared (about 1 in %u), %llu identical, %llu "
        "different: GIF packets %llu (%llu only in the last bits), data memory %llu (%llu only in the last bits), "
        "registers %llu (%llu only in the last bits); flags differ in %llu (not counted: the library's flag hack "
        "skips flag updates nobody reads). Since start: %llu compared, %llu identical, %llu different\n",
        double(elapsedNs) / 1e9, ull(p.programs), ull(p.compared), s.samplingPeriod, ull(p.identical),
        ull(p.different), ull(p.gif), ull(p.gifLastBits), ull(p.data), ull(p.dataLastBits), ull(p.registers),
        ull(p.registersLastBits), ull(p.flags), ull(s.totalCompared), ull(s.totalIdentical),
        ull(s.totalDifferent));
    std::fflush(stdout);
}

// The library's register layout of the status flag.
uint32_t libraryStatusLayout(uint32_t status) {
    // Moves all twelve bits: 0-1 go to 11-12, 6-7 to 3-4, 2-5 to 16-19 and 8-11 to 22-25. A status
    // of 0x041 has bits 0 and 6 set and becomes 0x800 | 0x008 = 0x808.
    return ((status & 3) << 11) | ((status >> 3) & 0x18) | ((status << 14) & 0x3CF0000);
}

void loadSnapshotIntoLibrary(const Vu1CompareSnapshot& snap, const VekvuEntries& e) {
    for (uint32_t n = 1; n < 16; ++n) e.setVi(n, snap.vi[n] & 0xFFFF);
    for (uint32_t n = 1; n < 32; ++n) e.setVf(n, snap.vf[n].u);
    e.setAcc(snap.acc.u);
    e.setVi(kVekvuQ, snap.q);
    e.setVi(kVekvuP, snap.p);
    e.setVi(kVekvuI, snap.i);
    // The exponent of 1.0 is put above the 23 bits, so that R reads as a float from 1 up to just
    // under 2: 0x400000 becomes 0x3FC00000, which is 1.5.
    e.setVi(kVekvuR, (snap.r & 0x7FFFFF) | 0x3F800000);
    e.setVi(kVekvuStatus, libraryStatusLayout(snap.statusFlag));
    e.setVi(kVekvuMac, snap.macFlag & 0xFFFF);
    e.setVi(kVekvuClip, snap.clipFlag & 0xFFFFFF);
    e.setTop(snap.top, snap.itop);
    e.setFbrst(snap.fbrst);
}

void printDifference(Vu1DllAdapterState& s, const std::string& text) {
    // The limit holds from one resetState to the next, not per period. Past it the differences are
    // still counted by finishCompare but no longer printed.
    if (s.differenceLines >= kMaxDifferenceLines) return;
    ++s.differenceLines;
    // kContinue is a marker, not an address, so the saved pc is printed in its place.
    const bool isContinue = s.snapshot.startAddress == kContinue;
    std::printf("[vek-vu] confronto difference %u/%u: program at 0x%04x (%s): %s\n", s.differenceLines,
                kMaxDifferenceLines, isContinue ? s.snapshot.pc : s.snapshot.startAddress,
                isContinue ? "MSCNT" : "MSCAL", text.c_str());
    std::fflush(stdout);
}

}  // namespace

bool onlyInLastBits(uint32_t ours, uint32_t theirs) {
    // Plus and minus zero count as equal enough, though their patterns lie far apart as integers.
    if (((ours | theirs) & 0x7FFFFFFFu) == 0) return true;
    // For floats of the same sign, neighbouring values have neighbouring patterns, so the integer
    // difference counts steps: 0x3F800000 and 0x3F800004 pass, 0x3F800005 does not. The
    // subtraction is done in 64 bits because two patterns of opposite sign can overflow 32. Tiny
    // values on either side of zero fail the test.
    const int64_t difference = int64_t(int32_t(ours)) - int64_t(int32_t(theirs));
    return difference >= -4 && difference <= 4;
}

void noteDifference(DifferenceReport& report, const char* name, uint32_t ours, uint32_t theirs) {
    if (ours == theirs) return;
    if (!report.differs) report.text = format("%s: %s", name, valuesText(ours, theirs).c_str());
    report.differs = true;
    // One larger difference clears the flag for the whole report, and nothing sets it again.
    if (!onlyInLastBits(ours, theirs)) report.onlyLastBits = false;
}

bool beginCompare(const VuCore& vu1, const uint8_t* microMemory, const uint8_t* dataMemory, uint64_t microCount,
                  uint32_t startAddress, uint32_t top, uint32_t itop, uint32_t fbrst) {
    Vu1DllAdapterState& s = state();
    // All programs are counted, sampled or not, and the clock is read only at every 64th. A start
    // of 0 means no period has begun, so the first reading just starts one.
    if (++s.period.programs % 64 == 0) {
        const uint64_t moment = now();
        if (s.period.start == 0) {
            s.period.start = moment;
        } else if (moment - s.period.start >= kStatisticsPeriodNs) {
            printPeriodStatistics(s, moment - s.period.start);
            s.period = Vu1ComparePeriod{};
            s.period.start = moment;
        }
    }
    // A linear congruential step modulo 2^64. Its low bits repeat in short cycles, which is why
    // the choice below uses the bits from 33 upward.
    s.samplingState = s.samplingState * 0x5851F42D4C957F2Dull + 0x14057B7EF767814Full;
    // With a period of 10, about one value in ten leaves remainder 0 and is sampled. Periods 0 and
    // 1 sample every program, and the first test also keeps 0 out of the modulo.
    if (s.samplingPeriod >= 2 && (s.samplingState >> 33) % s.samplingPeriod != 0) return false;

    bindThread();
    // Without micro memory to copy, the key stays behind, so a later call that has it still brings
    // the library up to date.
    if (s.libraryMicroKey.load() != microCount && microMemory != nullptr) {
        s.entries.writeMicro(0, microMemory, kMemoryBytes);
        s.libraryMicroKey.store(microCount);
    }
    Vu1CompareSnapshot& snap = s.snapshot;
    // The state has to be saved before the built-in VU1 runs the program, because finishCompare
    // starts the library from it while vu1 already holds the results.
    std::memcpy(snap.vf, vu1.vf, sizeof(snap.vf));
    std::memcpy(snap.vi, vu1.vi, sizeof(snap.vi));
    snap.acc = vu1.acc;
    snap.q = vu1.q;
    snap.p = vu1.p;
    snap.i = vu1.i;
    snap.r = vu1.r;
    snap.pc = vu1.pc;
    snap.macFlag = vu1.macFlag;
    snap.clipFlag = vu1.clipFlag;
    snap.statusFlag = vu1.statusFlag;
    snap.startAddress = startAddress;
    snap.top = top;
    snap.itop = itop;
    snap.fbrst = fbrst;
    if (dataMemory != nullptr) std::memcpy(s.dataSnapshot.data(), dataMemory, kMemoryBytes);
    return true;
}

void finishCompare(const VuCore& vu1, const uint8_t* dataMemory, const void* builtInPackets) {
    Vu1DllAdapterState& s = state();
    const VekvuEntries& e = s.entries;
    bindThread();
    // The last program may have used up all the continues of runUntilStop and still be running. It
    // is ended before the snapshot is loaded, so that it cannot mix with the new one.
    if (e.running() != 0) {
        if (!s.stillRunningNoted) {
            s.stillRunningNoted = true;
            std::printf("[vek-vu] confronto: the outside VU1 still had a program running; reset (written once)\n");
            std::fflush(stdout);
        }
        e.reset();
    }
    // Discards an interrupt left from earlier; the call after the run does the same, so that
    // runProgram does not find one raised here.
    e.takeInterrupt();
    uint8_t* libraryData = static_cast<uint8_t*>(e.dataMem());
    if (libraryData != nullptr) std::memcpy(libraryData, s.dataSnapshot.data(), kMemoryBytes);
    loadSnapshotIntoLibrary(s.snapshot, e);

    Packets libraryPackets;
    Vu1EngineThreadContext& thread = vu1EngineThreadContext();
    // From here onXgkick collects this thread's packets in a local vector. The pointer must be
    // cleared before the function returns, or a later packet would go to a vector that is gone.
    thread.libraryPackets = &libraryPackets;
    runUntilStop(s.snapshot.startAddress == kContinue ? s.snapshot.pc : s.snapshot.startAddress);
    thread.libraryPackets = nullptr;
    e.takeInterrupt();

    ++s.period.compared;
    ++s.totalCompared;
    static const Packets kNoPackets;
    // The pointer has to lead to a Packets object, as the cast is unchecked. Null stands for no
    // packets, so any the library sent then count as a difference.
    const Packets& ours = builtInPackets != nullptr ? *static_cast<const Packets*>(builtInPackets) : kNoPackets;
    const DifferenceReport gif = comparePackets(ours, libraryPackets);
    DifferenceReport data;
    // If either memory is not available, the report keeps its defaults and the data category
    // counts as not differing.
    if (dataMemory != nullptr && libraryData != nullptr) data = compareData(dataMemory, libraryData);
    const DifferenceReport registers = compareRegisters(vu1, e);
    const bool flags = flagsDiffer(vu1, e);

    const DifferenceReport* categories[3] = {&gif, &data, &registers};
    uint64_t* counters[3][2] = {{&s.period.gif, &s.period.gifLastBits},
                                {&s.period.data, &s.period.dataLastBits},
                                {&s.period.registers, &s.period.registersLastBits}};
    bool different = false;
    // A program may count in several categories but only once as different: if GIF packets and
    // data both differ, each counter rises by one, two lines may be printed and `different` rises
    // by one. Identical and different therefore add up to compared.
    for (int c = 0; c < 3; ++c) {
        if (!categories[c]->differs) continue;
        different = true;
        ++*counters[c][0];
        if (categories[c]->onlyLastBits) ++*counters[c][1];
        printDifference(s, categories[c]->text);
    }
    if (flags) ++s.period.flags;
    if (different) {
        ++s.period.different;
        ++s.totalDifferent;
    } else {
        ++s.period.identical;
        ++s.totalIdentical;
    }
}

}  // namespace Vu1DllAdapter

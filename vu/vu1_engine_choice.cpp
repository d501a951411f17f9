/*
 * Decides at start-up whether VU1 programs run on the built-in engine, on a shared library beside
 * the program, or on the built-in one with samples compared against that library. Host facts are
 * gathered into one input structure, so the decision itself works from plain values. It then
 * passes a chain of checks: switch text, processor, folder, load, entry points, version, start of
 * the library. A check that fails prints its reason and returns before the engine table is set.
 * The adapter's shared state is filled before the library starts, and the table is installed last.
 */
#include "vu/vu1_engine_choice.h"

#include <cpuid.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <system_error>

#include "platform/dynamic_library.h"
#include "platform/env_switch.h"
#include "platform/program_folder.h"
#include "runtime/guest_memory.h"
#include "runtime/vu1_engine_table.h"
#include "vu/vu1_dll_adapter.h"

namespace {

enum class Mode { Library, Comparison };

// Indexed by the clamp mode, which clampModeOf and the fallbacks in chooseClampMode keep within 0
// to 3.
constexpr const char* kClampNames[4] = {"none", "normal", "extra", "extra + preserve sign"};

// Libraries that passed their checks stay loaded for the rest of the process.
std::deque<platform::DynamicLibrary>& keptLibraries() {
    static std::deque<platform::DynamicLibrary> libraries;
    return libraries;
}

// Flushed at once, so the reason still reaches a redirected log if the process later ends
// abnormally.
void notUsed(const std::string& reason) {
    std::printf("[vek-vu] outside VU1 not used (%s): ours runs\n", reason.c_str());
    std::fflush(stdout);
}

// The instruction faults unless the system has enabled XSAVE, so the caller must first see bit 27
// of leaf 1 ECX set. ECX = 0 selects XCR0, returned in two halves, EDX above EAX.
uint64_t readXcr0() {
    uint32_t low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (uint64_t(high) << 32) | low;
}

// Looks an entry up into its slot; a missing one joins the list.
template <typename Entry>
void resolveEntry(platform::DynamicLibrary& library, const char* name, Entry& slot, std::string& missing) {
    slot = library.function<Entry>(name);
    if (slot != nullptr) return;
    if (!missing.empty()) missing += ", ";
    missing += name;
}

// Goes through the whole list instead of stopping at the first gap, so one message names every
// absent entry; an empty result means all slots are filled. The function type comes from the slot
// and the lookup cannot check it, so each name must stay paired with the slot of matching
// signature.
std::string resolveAll(platform::DynamicLibrary& l, VekvuEntries& e) {
    std::string missing;
    resolveEntry(l, "vekvu_version", e.version, missing);
    resolveEntry(l, "vekvu_init", e.init, missing);
    resolveEntry(l, "vekvu_shutdown", e.shutdown, missing);
    resolveEntry(l, "vekvu_bind_vu1_thread", e.bindVu1Thread, missing);
    resolveEntry(l, "vekvu_reset", e.reset, missing);
    resolveEntry(l, "vekvu_set_jit", e.setJit, missing);
    resolveEntry(l, "vekvu_set_clamp", e.setClamp, missing);
    resolveEntry(l, "vekvu_code_mem", e.codeMem, missing);
    resolveEntry(l, "vekvu_data_mem", e.dataMem, missing);
    resolveEntry(l, "vekvu_micro_written", e.microWritten, missing);
    resolveEntry(l, "vekvu_write_micro", e.writeMicro, missing);
    resolveEntry(l, "vekvu_set_top", e.setTop, missing);
    resolveEntry(l, "vekvu_set_fbrst", e.setFbrst, missing);
    resolveEntry(l, "vekvu_execute", e.execute, missing);
    resolveEntry(l, "vekvu_continue", e.continueRun, missing);
    resolveEntry(l, "vekvu_running", e.running, missing);
    resolveEntry(l, "vekvu_take_interrupt", e.takeInterrupt, missing);
    resolveEntry(l, "vekvu_vpu_stat", e.vpuStat, missing);
    resolveEntry(l, "vekvu_cycles", e.cycles, missing);
    resolveEntry(l, "vekvu_xgkick_count", e.xgkickCount, missing);
    resolveEntry(l, "vekvu_cache_resets", e.cacheResets, missing);
    resolveEntry(l, "vekvu_get_vi", e.getVi, missing);
    resolveEntry(l, "vekvu_set_vi", e.setVi, missing);
    resolveEntry(l, "vekvu_get_vf", e.getVf, missing);
    resolveEntry(l, "vekvu_set_vf", e.setVf, missing);
    resolveEntry(l, "vekvu_get_acc", e.getAcc, missing);
    resolveEntry(l, "vekvu_set_acc", e.setAcc, missing);
    return missing;
}

// '2' gives 2; a character outside '0' to '3', the terminator included, gives 1.
uint32_t clampModeOf(char c) { return c >= '0' && c <= '3' ? uint32_t(c - '0') : 1; }

// The switch wins over the file even when its value is unusable: it then gives 1 and the file is
// not opened. In the file the first matching line decides.
uint32_t chooseClampMode(const Vu1ChoiceInputs& inputs) {
    if (inputs.clampSwitch != nullptr) return clampModeOf(inputs.clampSwitch[0]);
    std::ifstream file(inputs.launcherIni);
    if (!file) return 1;
    std::string line;
    while (std::getline(file, line)) {
        if (line.size() > 127) line.resize(127);
        // The key must start the line and is 9 characters long, so in "vu1clamp=2" the value is
        // line[9]. A space after the equals sign reads as mode 1, as does a line that ends there.
        if (line.rfind("vu1clamp=", 0) == 0) return clampModeOf(line.size() > 9 ? line[9] : '\0');
    }
    return 1;
}

// The reason a load failed, with the hint about missing files.
std::string loadFailure(const std::string& loaderText) {
    std::string reason = std::string(kVu1LibraryFileName) + " did not load (" + loaderText;
    // The loader uses the same words for the library itself and for one of its dependencies, so
    // the hint has to name both.
    if (loaderText.find("No such file or directory") != std::string::npos) {
        reason += ": the file, or a library it needs, is missing";
    }
    return reason + ")";
}

}  // namespace

// Each leaf is read only if the processor reports it; a field whose leaf is absent stays 0, which
// checkVu1Processor takes as feature missing.
Vu1ProcessorReadings readHostProcessor() {
    Vu1ProcessorReadings r;
    uint32_t a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0, &a, &b, &c, &d)) r.highestLeaf = a;
    if (r.highestLeaf >= 1 && __get_cpuid(1, &a, &b, &c, &d)) r.leaf1Ecx = c;
    if (r.highestLeaf >= 7 && __get_cpuid_count(7, 0, &a, &b, &c, &d)) r.leaf7Ebx = b;
    r.highestExtendedLeaf = __get_cpuid_max(0x80000000u, nullptr);
    if (r.highestExtendedLeaf >= 0x80000001u && __get_cpuid(0x80000001u, &a, &b, &c, &d)) r.extended1Ecx = c;
    if ((r.leaf1Ecx >> 27) & 1) r.xcr0 = readXcr0();
    return r;
}

Vu1ProcessorCheck checkVu1Processor(const Vu1ProcessorReadings& r) {
    const bool any = r.highestLeaf != 0;
    const bool avx = any && ((r.leaf1Ecx >> 28) & 1);
    const bool fma = any && ((r.leaf1Ecx >> 12) & 1);
    // The processor having AVX is not enough: the system must also save the registers at a task
    // switch. Mask 6 covers the SSE and upper AVX state bits, so an XCR0 of 7 passes and 3 fails
    // (3 & 6 = 2).
    const bool saved = any && ((r.leaf1Ecx >> 27) & 1) && (r.xcr0 & 6) == 6;
    const uint32_t leaf7 = any && r.highestLeaf >= 7 ? r.leaf7Ebx : 0;
    const bool avx2 = (leaf7 >> 5) & 1;
    // BMI1 is bit 3 and BMI2 bit 8 of leaf 7 EBX; LZCNT comes from the extended leaf below. The
    // text joins the three, so one missing turns the shared entry to "no".
    const bool bmi = ((leaf7 >> 3) & 1) && ((leaf7 >> 8) & 1);
    const bool lzcnt = any && r.highestExtendedLeaf >= 0x80000001u && ((r.extended1Ecx >> 5) & 1);
    const auto yes = [](bool b) { return b ? "yes" : "no"; };
    char text[160];
    std::snprintf(text, sizeof(text), "AVX %s, AVX2 %s, FMA3 %s, BMI1/BMI2/LZCNT %s, AVX saved by Linux %s",
                  yes(avx), yes(avx2), yes(fma), yes(bmi && lzcnt), yes(saved));
    return Vu1ProcessorCheck{avx && avx2 && fma && bmi && lzcnt && saved, text};
}

void selectVu1Engine(GuestMemory& memory) {
    Vu1ChoiceInputs inputs;
    // getenv's pointers are borrowed, not copied; they are used within this call.
    inputs.engineSwitch = std::getenv("VEK_VU1");
    inputs.clampSwitch = std::getenv("VEK_VU1_CLAMP");
    // Its first character is the mode; any other is named even where the
    // outside engine is not used, since the switch asks for it.
    if (inputs.clampSwitch != nullptr && (inputs.clampSwitch[0] < '0' || inputs.clampSwitch[0] > '3')) {
        platform::reportSwitchValue("VEK_VU1_CLAMP", inputs.clampSwitch, "not a clamp mode from 0 to 3",
                                    "clamp mode 1 (normal)");
    }
    inputs.programFolder = platform::programFolder();
    inputs.processor = readHostProcessor();
    selectVu1Engine(memory, inputs);
}

void selectVu1Engine(GuestMemory& memory, const Vu1ChoiceInputs& inputs) {
    const char* value = inputs.engineSwitch;
    if (value == nullptr || value[0] == '\0') return;
    uint32_t sampling = 10;
    Mode mode;
    if (std::strcmp(value, "nostro") == 0) {
        std::printf("[vek-vu] VU1 engine: ours (VEK_VU1=%s)\n", value);
        std::fflush(stdout);
        return;
    } else if (std::strcmp(value, "esterno") == 0) {
        mode = Mode::Library;
    } else if (std::strcmp(value, "confronto") == 0) {
        mode = Mode::Comparison;
    } else if (std::strncmp(value, "confronto:", 10) == 0) {
        mode = Mode::Comparison;
        if (std::strlen(value) > 10) {
            // Parsing starts after the 10 characters of "confronto:", so "confronto:25" samples 1
            // program in 25. Zero, negative or malformed text is reported and keeps 10; 5000000000
            // is capped at 4294967295. Nothing after the colon keeps 10 without a message.
            const std::optional<int64_t> n = platform::parseWholeInteger(value + 10);
            if (n && *n > 0) {
                sampling = *n > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(*n);
            } else {
                platform::reportSwitchValue("VEK_VU1", value, "not a whole number of 1 or more after confronto:",
                                            "1 program in 10 compared");
            }
        }
    } else {
        std::printf("[vek-vu] VEK_VU1=%s not understood (nostro, esterno, confronto, confronto:N): ours runs\n",
                    value);
        std::fflush(stdout);
        return;
    }

    // Checked before the library is opened, since opening a shared library can already run its
    // initialisers.
    const Vu1ProcessorCheck processor = checkVu1Processor(inputs.processor);
    if (!processor.sufficient) {
        notUsed(std::string("this processor or Linux lacks what ") + kVu1LibraryFileName +
                " needs: " + processor.description);
        return;
    }
    // A relative folder would make the loaded file depend on the current folder.
    if (inputs.programFolder.empty() || !inputs.programFolder.is_absolute()) {
        notUsed("the folder of vek is unknown");
        return;
    }
    platform::DynamicLibrary library;
    if (!library.open(inputs.programFolder / kVu1LibraryFileName)) {
        notUsed(loadFailure(library.lastError()));
        return;
    }
    VekvuEntries entries;
    const std::string missing = resolveAll(library, entries);
    if (!missing.empty()) {
        notUsed(std::string(kVu1LibraryFileName) + " lacks " + missing);
        return;  // the library is closed as it goes out of scope
    }
    const int version = entries.version();
    if (version != 1) {
        notUsed(std::string(kVu1LibraryFileName) + " is version " + std::to_string(version) +
                ", this vek needs version 1");
        return;
    }

    // The entries are pointers into the library's code, so it must outlive them. Moved here after
    // the checks above, it stays loaded even if a later step fails.
    keptLibraries().push_back(std::move(library));
    Vu1DllAdapterState& s = Vu1DllAdapter::state();
    Vu1DllAdapter::resetState(uint32_t(keptLibraries().size()));
    s.entries = entries;
    s.samplingPeriod = sampling;
    // Set before init receives the onXgkick callback, and cleared again on the failure paths
    // below.
    s.packetTarget = &memory;
    Vu1DllAdapter::bindThread();

    const uint32_t clamp = chooseClampMode(inputs);
    char error[256] = {};
    // A result of 0 means failure; the zeroed buffer lets an unwritten reason be told from a given
    // one.
    if (entries.init(1, clamp, 1, 0, &Vu1DllAdapter::onXgkick, nullptr, error, sizeof(error)) == 0) {
        error[sizeof(error) - 1] = '\0';  // the library's text may not be terminated
        std::printf("[vek-vu] outside VU1 not used (the outside VU1 did not start: %s): ours runs\n",
                    error[0] != '\0' ? error : "no reason given");
        std::fflush(stdout);
        s.packetTarget = nullptr;
        return;
    }

    Vu1EngineTable table;
    // Library mode replaces the memories and the execution; comparison mode leaves those entries
    // at their defaults and adds hooks before and after a program.
    if (mode == Mode::Library) {
        uint8_t* code = static_cast<uint8_t*>(entries.codeMem());
        uint8_t* data = static_cast<uint8_t*>(entries.dataMem());
        if (code == nullptr || data == nullptr) {
            std::printf("[vek-vu] outside VU1 not used (%s gave no VU1 memory): ours runs\n", kVu1LibraryFileName);
            std::fflush(stdout);
            s.packetTarget = nullptr;
            return;
        }
        table.microMemory = code;
        table.dataMemory = data;
        table.execute = &Vu1DllAdapter::runProgram;
        table.microcodeChanged = &Vu1DllAdapter::onMicroWritten;
    } else {
        table.compareBefore = &Vu1DllAdapter::beginCompare;
        table.compareAfter = &Vu1DllAdapter::finishCompare;
    }
    // Installed once no failure exit remains, so an early return never leaves the table pointing
    // at a library that did not start.
    setVu1EngineTable(table);
    s.periodStart.store(Vu1DllAdapter::now());

    if (mode == Mode::Library) {
        std::printf(
            "[vek-vu] VU1 engine: outside VU1 (%s version %d; processor: %s; clamp mode %s, flag hack on, I-bit hack "
            "off)\n",
            kVu1LibraryFileName, version, processor.description.c_str(), kClampNames[clamp]);
    } else {
        std::printf(
            "[vek-vu] VU1 engine: ours, compared with the outside VU1 on about 1 program in %u (%s version %d; "
            "processor: %s). Slower than normal: for checks only\n",
            sampling, kVu1LibraryFileName, version, processor.description.c_str());
    }
    std::fflush(stdout);
}

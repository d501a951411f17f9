// The choice of VU1 engine with stand-ins of the outside library built in
// the tree: every refusal prints its line and leaves ours running, library
// mode runs programs in the library, and comparison mode counts identical,
// different and last-bits programs with at most 20 difference lines.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "vif/gif_packet_queue.h"
#include "runtime/ps2_runtime.h"
#include "runtime/vu1_engine_table.h"
#include "tests/vu/fake_vu_library/fake_vekvu_state.h"
#include "tests/vu/vu_assembler.h"
#include "vu/vu1_dll_adapter.h"
#include "vu/vu1_engine_choice.h"
#include "vu/vu_core.h"

namespace {

using namespace vuasm;

const std::filesystem::path kFakes = VEK_FAKE_VU_DIR;

// A processor with everything the library needs.
Vu1ProcessorReadings capableProcessor() {
    Vu1ProcessorReadings r;
    r.highestLeaf = 7;
    // CPUID leaf 1 ECX: bit 28 is AVX, bit 12 FMA3, and bit 27 says the system has enabled XSAVE,
    // without which xcr0 can't be read.
    r.leaf1Ecx = (1u << 28) | (1u << 12) | (1u << 27);
    // Bits 1 and 2 together: the system saves both the SSE and the AVX register halves.
    r.xcr0 = 6;
    // CPUID leaf 7 EBX: bit 5 is AVX2, bit 3 BMI1, bit 8 BMI2. LZCNT comes from the extended leaf
    // below.
    r.leaf7Ebx = (1u << 5) | (1u << 3) | (1u << 8);
    r.highestExtendedLeaf = 0x80000001u;
    r.extended1Ecx = 1u << 5;
    return r;
}

void* loadedHandle(const char* variant) {
    // RTLD_NOLOAD makes this a question, not a load: null means the variant isn't in the process.
    // A handle that does come back holds one more reference, which the caller must close.
    return dlopen((kFakes / variant / kVu1LibraryFileName).c_str(), RTLD_NOW | RTLD_NOLOAD);
}

FakeVuState* fakeState(const char* variant) {
    void* handle = loadedHandle(variant);
    if (handle == nullptr) return nullptr;
    auto entry = reinterpret_cast<FakeVuStateEntry>(dlsym(handle, "fakevu_state"));
    dlclose(handle);  // the choice keeps its own reference
    return entry != nullptr ? entry() : nullptr;
}

// Runs a program of the library's memories on a VuCore of our own.
uint32_t runOnVuCore(FakeVuState* s, uint32_t start, uint32_t budget, std::vector<std::vector<uint8_t>>* packets) {
    // One core serves all calls because a continued program needs the pipelines, PC and branch
    // state the last call left; the library's block carries only registers, flags and memories.
    static std::unique_ptr<VuCore> core = [] {
        auto c = std::make_unique<VuCore>();
        c->init(1);
        return c;
    }();
    VuCore& vu = *core;
    // VI0 and VF0 are skipped in both directions, being constants of the machine.
    for (int n = 1; n < 16; ++n) vu.vi[n] = s->vi[n];
    for (int n = 1; n < 32; ++n) std::memcpy(vu.vf[n].u, s->vf[n], 16);
    std::memcpy(vu.acc.u, s->acc, 16);
    vu.q = s->vi[kVekvuQ];
    vu.p = s->vi[kVekvuP];
    vu.i = s->vi[kVekvuI];
    vu.r = s->vi[kVekvuR];
    vu.statusFlag = s->vi[kVekvuStatus];
    vu.macFlag = s->vi[kVekvuMac];
    vu.clipFlag = s->vi[kVekvuClip];
    vu.dBitEnable = uint8_t((s->fbrst >> 10) & 1);
    vu.tBitEnable = uint8_t((s->fbrst >> 11) & 1);
    vu.top = s->top;
    vu.itop = s->itop;
    // Cleared on each call, so vpuStat below reports only stops made in this one.
    vu.stoppedByD = vu.stoppedByT = 0;
    // Only a fresh start resets the pipelines and sets the PC; kContinue goes on where the budget
    // ran out.
    if (start != Vu1DllAdapter::kContinue) {
        vu.resetPipelines();
        // Wraps the byte address into the 16 KB of microcode: 0x4010 would start at 0x10.
        vu.pc = start & 0x3FFF;
        vu.endAfterNext = vu.stopAfterDelaySlot = vu.branchPending = 0;
        vu.vf[0] = VuVector{{0, 0, 0, VuCore::kOne}};
    }
    vu.packetCapture = packets;
    const uint64_t before = vu.cycle;
    vu.run(s->code, 16384, s->data, 16384, nullptr, nullptr, budget);
    // The core outlives the call, so it must not keep a pointer to the caller's packet list.
    vu.packetCapture = nullptr;
    for (int n = 1; n < 16; ++n) s->vi[n] = vu.vi[n];
    for (int n = 1; n < 32; ++n) std::memcpy(s->vf[n], vu.vf[n].u, 16);
    std::memcpy(s->acc, vu.acc.u, 16);
    s->vi[kVekvuQ] = vu.q;
    s->vi[kVekvuP] = vu.p;
    s->vi[kVekvuI] = vu.i;
    s->vi[kVekvuR] = vu.r;
    s->vi[kVekvuStatus] = vu.statusFlag;
    s->vi[kVekvuMac] = vu.macFlag;
    s->vi[kVekvuClip] = vu.clipFlag;
    // A D stop becomes bit 9 (0x200) and a T stop bit 10 (0x400).
    s->vpuStat = (uint32_t(vu.stoppedByD) << 9) | (uint32_t(vu.stoppedByT) << 10);
    // The core's cycle counter runs on across calls, so the cost of this one is the difference.
    return uint32_t(vu.cycle - before);
}

class OutsideVu1 : public testing::Test {
protected:
    // The table is global: left filled, it would carry this test's engine into the next, after the
    // runtime it served is gone.
    void TearDown() override { setVu1EngineTable(Vu1EngineTable{}); }

    // The choice's console output.
    std::string choose(const char* variant, const char* value, const char* clamp = nullptr,
                       const std::filesystem::path& ini = "/nonexistent/launcher.ini") {
        // A variant loaded by an earlier choice is still in the process, so its counters and
        // settings are wiped here. On the first load there is nothing to wipe yet.
        if (FakeVuState* s = fakeState(variant)) std::memset(s, 0, sizeof(*s));
        Vu1ChoiceInputs inputs;
        inputs.engineSwitch = value;
        inputs.clampSwitch = clamp;
        inputs.programFolder = kFakes / variant;
        inputs.launcherIni = ini;
        // Made-up readings keep the choice independent of the machine the tests run on.
        inputs.processor = capableProcessor();
        testing::internal::CaptureStdout();
        selectVu1Engine(runtime->memory, inputs);
        return testing::internal::GetCapturedStdout();
    }
    bool tableEmpty() {
        const Vu1EngineTable& t = vu1EngineTable();
        return t.microMemory == nullptr && t.execute == nullptr && t.compareBefore == nullptr &&
               t.microcodeChanged == nullptr;
    }
    // Memory and the VU1 callbacks, after the choice.
    void startRuntime(FakeVuState* s) {
        ASSERT_TRUE(runtime->memory.initialize(GuestMemory::kRdramSize));
        ASSERT_TRUE(runtime->syncCoreSubsystems());
        runtime->gifQueue->sink = [this](const uint8_t* bytes, uint32_t size) {
            delivered.emplace_back(bytes, bytes + size);
        };
        s->runner = &runOnVuCore;
    }
    void loadProgram(std::initializer_list<Pair> pairs) {
        writeProgram(runtime->memory.getVU1Code(), pairs);
        // Microcode written straight into memory goes unnoticed; the new count is what makes the
        // next run announce it to the engine.
        runtime->memory.vu1MicroGeneration.fetch_add(1);
    }

    std::unique_ptr<PS2Runtime> runtime = std::make_unique<PS2Runtime>();
    std::vector<std::vector<uint8_t>> delivered;
};

TEST_F(OutsideVu1, SwitchValuesAreReadExactly) {
    // A missing switch and an empty one both choose ours without a word; naming ours gets a line,
    // and the capital in Esterno is enough to be refused.
    EXPECT_EQ(choose("complete", nullptr), "");
    EXPECT_EQ(choose("complete", ""), "");
    EXPECT_EQ(choose("complete", "nostro"), "[vek-vu] VU1 engine: ours (VEK_VU1=nostro)\n");
    EXPECT_EQ(choose("complete", "Esterno"),
              "[vek-vu] VEK_VU1=Esterno not understood (nostro, esterno, confronto, confronto:N): ours runs\n");
    EXPECT_TRUE(tableEmpty());
    EXPECT_EQ(loadedHandle("version_2"), nullptr);
}

TEST_F(OutsideVu1, EveryRefusalSaysWhyAndOursRuns) {
    struct Case {
        const char* variant;
        std::string line;
        bool staysLoaded;
    };
    const std::string lead = "[vek-vu] outside VU1 not used (";
    // staysLoaded differs by how far the library got: one turned down for its symbols or version
    // is unloaded again, while one that failed to start or gave no memory stays in the process.
    const Case cases[] = {
        {"without_two", lead + "libvek-vu.so lacks vekvu_get_vi, vekvu_set_acc): ours runs\n", false},
        {"version_2", lead + "libvek-vu.so is version 2, this vek needs version 1): ours runs\n", false},
        {"init_fails", lead + "the outside VU1 did not start: " + std::string(255, 'x') + "): ours runs\n", true},
        {"no_memory", lead + "libvek-vu.so gave no VU1 memory): ours runs\n", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(choose(c.variant, "esterno"), c.line) << c.variant;
        EXPECT_TRUE(tableEmpty()) << c.variant;
        EXPECT_EQ(Vu1DllAdapter::state().packetTarget, nullptr) << c.variant;
        void* handle = loadedHandle(c.variant);
        EXPECT_EQ(handle != nullptr, c.staysLoaded) << c.variant;
        // Gives back the reference the question itself took.
        if (handle != nullptr) dlclose(handle);
    }
    // The middle of this line is the loader's own wording, which varies between systems, so only
    // its beginning and end are compared.
    const std::string missing = choose("no_such_folder", "confronto");
    EXPECT_EQ(missing.rfind(lead + "libvek-vu.so did not load (", 0), 0u) << missing;
    EXPECT_NE(missing.find(": the file, or a library it needs, is missing)): ours runs\n"), std::string::npos)
        << missing;
}

TEST_F(OutsideVu1, TheProcessorCheckNamesWhatIsMissing) {
    EXPECT_EQ(checkVu1Processor(capableProcessor()).description,
              "AVX yes, AVX2 yes, FMA3 yes, BMI1/BMI2/LZCNT yes, AVX saved by Linux yes");
    Vu1ProcessorReadings noLzcnt = capableProcessor();
    // The LZCNT bit is still set in extended1Ecx, but its leaf 0x80000001 is now above the highest
    // one offered, so it must not count.
    noLzcnt.highestExtendedLeaf = 0x80000000u;
    Vu1ProcessorReadings unsaved = capableProcessor();
    // Only the SSE half is saved: AVX exists but can't be used.
    unsaved.xcr0 = 2;
    Vu1ProcessorReadings oldLeaves = capableProcessor();
    // Leaf 7 is out of reach, so AVX2 and BMI go to no although their bits are still set.
    oldLeaves.highestLeaf = 6;
    Vu1ProcessorReadings nothing = capableProcessor();
    nothing.highestLeaf = 0;
    EXPECT_EQ(checkVu1Processor(noLzcnt).description,
              "AVX yes, AVX2 yes, FMA3 yes, BMI1/BMI2/LZCNT no, AVX saved by Linux yes");
    EXPECT_FALSE(checkVu1Processor(unsaved).sufficient);
    EXPECT_EQ(checkVu1Processor(oldLeaves).description,
              "AVX yes, AVX2 no, FMA3 yes, BMI1/BMI2/LZCNT no, AVX saved by Linux yes");
    EXPECT_EQ(checkVu1Processor(nothing).description,
              "AVX no, AVX2 no, FMA3 no, BMI1/BMI2/LZCNT no, AVX saved by Linux no");

    // Filled by hand because choose() always passes a capable processor. The complete variant
    // would otherwise be accepted, which leaves the processor as the one reason to refuse.
    Vu1ChoiceInputs inputs;
    inputs.engineSwitch = "esterno";
    inputs.programFolder = kFakes / "complete";
    inputs.processor = unsaved;
    testing::internal::CaptureStdout();
    selectVu1Engine(runtime->memory, inputs);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[vek-vu] outside VU1 not used (this processor or Linux lacks what libvek-vu.so needs: AVX yes, AVX2 "
              "yes, FMA3 yes, BMI1/BMI2/LZCNT yes, AVX saved by Linux no): ours runs\n");
}

TEST_F(OutsideVu1, ClampModeComesFromTheSwitchOrTheLauncherFile) {
    const std::filesystem::path ini = std::filesystem::temp_directory_path() / "vek_vu1_clamp_launcher.ini";
    {
        // The unnamed stream closes at the end of the statement, so the text is on disk before the
        // choice reads it.
        std::ofstream(ini) << "reshade=1\nvu1clamp=3\n";
    }
    // A switch value out of range gives clamp mode 1, normal; it doesn't fall back on the 3 in the
    // file.
    EXPECT_NE(choose("complete", "esterno", "7", ini).find("clamp mode normal,"), std::string::npos);
    EXPECT_EQ(fakeState("complete")->initClamp, 1u);
    const std::string line = choose("complete", "esterno", nullptr, ini);
    EXPECT_EQ(line,
              "[vek-vu] VU1 engine: outside VU1 (libvek-vu.so version 1; processor: AVX yes, AVX2 yes, FMA3 yes, "
              "BMI1/BMI2/LZCNT yes, AVX saved by Linux yes; clamp mode extra + preserve sign, flag hack on, I-bit "
              "hack off)\n");
    EXPECT_EQ(fakeState("complete")->initClamp, 3u);
    {
        // The leading space makes the key unrecognised, so the mode is the default 1, not 3.
        std::ofstream(ini) << " vu1clamp=3\n";
    }
    choose("complete", "esterno", nullptr, ini);
    EXPECT_EQ(fakeState("complete")->initClamp, 1u);
    // A valid switch wins over the file, and 0 counts as a value, not as unset.
    choose("complete", "esterno", "0", ini);
    EXPECT_EQ(fakeState("complete")->initClamp, 0u);
    std::filesystem::remove(ini);

    // Nothing, a negative number or letters after the colon all give the default of 1 in 10; 25 is
    // taken as written.
    EXPECT_NE(choose("complete", "confronto:").find("about 1 program in 10 ("), std::string::npos);
    EXPECT_NE(choose("complete", "confronto:-3").find("about 1 program in 10 ("), std::string::npos);
    EXPECT_NE(choose("complete", "confronto:abc").find("about 1 program in 10 ("), std::string::npos);
    EXPECT_NE(choose("complete", "confronto:25").find("about 1 program in 25 ("), std::string::npos);
}

TEST_F(OutsideVu1, LibraryModeRunsProgramsInTheLibrary) {
    choose("complete", "esterno", "1");
    FakeVuState* s = fakeState("complete");
    ASSERT_NE(s, nullptr);
    startRuntime(s);
    ASSERT_EQ(runtime->memory.getVU1Code(), s->code);  // VIF1 writes straight into the library
    ASSERT_EQ(runtime->memory.getVU1Data(), s->data);

    // A small corpus: integer set-up, float arithmetic with a store, and a kick.
    const uint64_t tag = 1 | (1ull << 15) | (2ull << 58);  // IMAGE, one quadword, EOP
    // Byte 0x40 is quadword 4, the address the program loads into VI3 for its XGKICK.
    std::memcpy(s->data + 0x40, &tag, 8);
    // The E bit lets one more pair run, so each program here ends with an empty pair after the
    // marked one.
    loadProgram({{nop(), iaddiu(1, 0, 7)},
                 {nop(), iaddiu(3, 0, 4)},
                 {nop() | kEBit, xgkick(3)},
                 {nop(), lowerNop}});
    runtime->memory.vu1StartCallback(0, 0x10, 0x20);
    EXPECT_EQ(s->microWrittenCalls, 1u);  // a new micro count announces the whole memory
    EXPECT_EQ(s->microWrittenLength, 16384u);
    EXPECT_EQ(s->vi[1], 7u);
    EXPECT_EQ(s->top, 0x10u);
    EXPECT_EQ(s->itop, 0x20u);
    ASSERT_EQ(delivered.size(), 1u);
    // The 16-byte tag and its one quadword.
    EXPECT_EQ(delivered[0].size(), 32u);

    for (int l = 0; l < 4; ++l) s->vf[1][l] = 0x3FC00000;  // 1.5
    // 1.5 + 1.5 in all four fields. Four empty pairs separate the add from the store, so VF2 has
    // left the pipeline when it is written to quadword 8.
    loadProgram({{add(XYZW, 2, 1, 1), lowerNop},
                 {nop(), lowerNop},
                 {nop(), lowerNop},
                 {nop(), lowerNop},
                 {nop(), lowerNop},
                 {nop() | kEBit, sq(XYZW, 2, 0, 8)},
                 {nop(), lowerNop}});
    runtime->memory.vu1StartCallback(0, 0, 0);
    EXPECT_EQ(s->vf[2][0], 0x40400000u);  // 3.0
    uint32_t stored;
    std::memcpy(&stored, s->data + 8 * 16, 4);
    EXPECT_EQ(stored, 0x40400000u);
    EXPECT_EQ(s->microWrittenCalls, 2u);

    // VIF1 uploads: one in step is passed on with its range; after a missed
    // one, the next run announces the whole memory again.
    const uint64_t count = runtime->memory.vu1MicroGeneration.fetch_add(1) + 1;
    vu1EngineTable().microcodeChanged(0x100, 0x40, count);
    EXPECT_EQ(s->microWrittenOffset, 0x100u);
    EXPECT_EQ(s->microWrittenLength, 0x40u);
    runtime->memory.vu1StartCallback(0, 0, 0);
    EXPECT_EQ(s->microWrittenCalls, 3u);  // the key followed: no announcement
    // A jump of two stands for an upload nobody reported. The upload call and the next run
    // together take the calls from 3 to 5, the last one covering all 16384 bytes.
    runtime->memory.vu1MicroGeneration.fetch_add(2);
    vu1EngineTable().microcodeChanged(0, 8, runtime->memory.vu1MicroGeneration.load());
    runtime->memory.vu1StartCallback(0, 0, 0);
    EXPECT_EQ(s->microWrittenCalls, 5u);
    EXPECT_EQ(s->microWrittenLength, 16384u);
}

TEST_F(OutsideVu1, LibraryModeNotesTheInterruptOnceAndContinuesLongPrograms) {
    choose("complete", "esterno", "1");
    FakeVuState* s = fakeState("complete");
    startRuntime(s);
    // 0x18 is 24 bytes, the length of three 8-byte pairs, so this program sits right behind the
    // one written at 0.
    writeProgram(s->code, {{nop() | kDBit, lowerNop}, {nop() | kEBit, lowerNop}, {nop(), lowerNop}}, 0x18);
    writeProgram(s->code, {{nop() | kDBit, lowerNop}, {nop() | kEBit, lowerNop}, {nop(), lowerNop}}, 0);
    runtime->memory.vu1MicroGeneration.fetch_add(1);
    s->extraBudgets = 3;
    testing::internal::CaptureStdout();
    // Bit 10 of the fourth argument enables the D stop, which comes back as 0x200. Both runs
    // answer it, but only the first prints, which is why the line names 0x18.
    EXPECT_EQ(Vu1DllAdapter::runProgram(0x18, 0, 0, 1u << 10, runtime->memory.vu1MicroGeneration.load()), 0x200);
    EXPECT_EQ(Vu1DllAdapter::runProgram(0, 0, 0, 1u << 10, runtime->memory.vu1MicroGeneration.load()), 0x200);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[vek-vu] VU1 raised its interrupt (D/T bit stop, program started at 0x18); ignored, as our VU1 does "
              "(written once)\n");
    EXPECT_EQ(s->continueCalls, 3u);
}

TEST_F(OutsideVu1, LibraryModeStatisticsComeEveryFiveSeconds) {
    choose("complete", "esterno", "1");
    FakeVuState* s = fakeState("complete");
    startRuntime(s);
    loadProgram({{nop() | kEBit, lowerNop}, {nop(), lowerNop}});
    static uint64_t fakeNow = 0;
    // fakeNow is static so that this lambda needs no capture and fits a plain function pointer.
    Vu1DllAdapter::state().clock = [] { return fakeNow; };
    Vu1DllAdapter::state().periodStart.store(0);
    // Four seconds after the period began: too early for a line, though the programs are counted.
    fakeNow = 4000000000ull;
    testing::internal::CaptureStdout();
    for (int n = 0; n < 64; ++n) runtime->memory.vu1StartCallback(0, 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Ten seconds with 64 + 64 programs is 12.8 a second, printed as 13. No program kicks, hence 0
    // packets.
    fakeNow = 10000000000ull;
    s->cacheResets = 2;
    testing::internal::CaptureStdout();
    for (int n = 0; n < 64; ++n) runtime->memory.vu1StartCallback(0, 0, 0);
    const std::string line = testing::internal::GetCapturedStdout();
    // The adapter's state outlives the test, so the made-up clock is taken out again.
    Vu1DllAdapter::state().clock = nullptr;
    EXPECT_EQ(line.rfind("[vek-vu] esterno: last 10.0 s: 13 VU1 programs a second, 0 XGKICK packets a second, ", 0),
              0u)
        << line;
    EXPECT_NE(line.find("outside VU1 cache resets 2 (since start)\n"), std::string::npos) << line;
}

TEST_F(OutsideVu1, ComparisonCountsIdenticalDifferentAndLastBitsPrograms) {
    // One in one: each program is compared, which the exact counts below depend on.
    choose("complete", "confronto:1");
    FakeVuState* s = fakeState("complete");
    startRuntime(s);
    ASSERT_NE(runtime->memory.getVU1Code(), s->code);  // ours keeps its own memories
    const uint64_t tag = 1 | (1ull << 15) | (2ull << 58);
    std::memcpy(runtime->memory.getVU1Data() + 0x40, &tag, 8);
    // Set in our VU1, not in the library's block, because ours is the engine that runs the game in
    // this mode and the comparison begins from its registers.
    for (int l = 0; l < 4; ++l) runtime->vu1->vf[1].u[l] = 0x3FC00000;
    loadProgram({{add(XYZW, 2, 1, 1), iaddiu(3, 0, 4)},
                 {nop(), lowerNop},
                 {nop(), lowerNop},
                 {nop(), lowerNop},
                 {nop() | kEBit, xgkick(3)},
                 {nop(), lowerNop}});
    // A reference, so it shows the running counts after each start below.
    const Vu1ComparePeriod& p = Vu1DllAdapter::state().period;

    testing::internal::CaptureStdout();
    runtime->memory.vu1StartCallback(0, 0, 0);
    EXPECT_EQ(s->writeMicroCalls, 1u);
    EXPECT_EQ(p.identical, 1u);
    EXPECT_EQ(delivered.size(), 1u);  // the library's packet is compared, not sent

    s->vfFlip = 1;  // VF1.x one unit in the last place apart
    runtime->memory.vu1StartCallback(0, 0, 0);
    EXPECT_EQ(p.different, 1u);
    EXPECT_EQ(p.registers, 1u);
    EXPECT_EQ(p.registersLastBits, 1u);

    // 1.5 is 0x3FC00000; with this bit changed it becomes 0x7FC00000, so registers goes up and
    // registersLastBits stays at 1.
    s->vfFlip = 0x40000000;
    runtime->memory.vu1StartCallback(0, 0, 0);
    EXPECT_EQ(p.registers, 2u);
    EXPECT_EQ(p.registersLastBits, 1u);

    s->vfFlip = 0;
    // Now the registers agree and the packet doesn't. Its first word is the low part of the tag,
    // 0x00008001, and a change of 0x100 is far beyond the last bits.
    s->packetFlip = 0x100;
    runtime->memory.vu1StartCallback(0, 0, 0);
    EXPECT_EQ(p.gif, 1u);
    EXPECT_EQ(p.gifLastBits, 0u);
    EXPECT_EQ(p.compared, 4u);
    const std::string lines = testing::internal::GetCapturedStdout();
    EXPECT_NE(lines.find("[vek-vu] confronto difference 1/20: program at 0x0000 (MSCAL): VF01.x: ours 0x3fc00000 "
                         "(1.5), theirs 0x3fc00001 (1.50000012)\n"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("[vek-vu] confronto difference 3/20: program at 0x0000 (MSCAL): GIF packet 1 of 1, qword 0 "
                         "word 0 (1 words differ in it): ours 0x00008001"),
              std::string::npos)
        << lines;

    // The difference lines stop at 20; the counting goes on.
    s->packetFlip = 0;
    s->vfFlip = 0x40000000;
    testing::internal::CaptureStdout();
    for (int n = 0; n < 20; ++n) runtime->memory.vu1StartCallback(0, 0, 0);
    const std::string later = testing::internal::GetCapturedStdout();
    EXPECT_NE(later.find("difference 20/20"), std::string::npos);
    EXPECT_EQ(later.find("difference 21/"), std::string::npos);
    EXPECT_EQ(Vu1DllAdapter::state().differenceLines, 20u);
    EXPECT_EQ(p.different, 23u);
    EXPECT_EQ(Vu1DllAdapter::state().totalCompared, 24u);

    // Flags alone count as identical.
    s->vfFlip = 0;
    // Differing MAC flags raise their own counter, yet the program still goes into identical.
    s->macFlip = 0x80;
    const uint64_t identical = p.identical;
    runtime->memory.vu1StartCallback(0, 0, 0);
    EXPECT_EQ(p.identical, identical + 1);
    EXPECT_EQ(p.flags, 1u);
    s->macFlip = 0;

    // A program left running in the library after 17 budgets is reset before the next comparison, noted once.
    s->extraBudgets = 40;
    testing::internal::CaptureStdout();
    runtime->memory.vu1StartCallback(0, 0, 0);
    runtime->memory.vu1StartCallback(0, 0, 0);
    runtime->memory.vu1StartCallback(0, 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[vek-vu] confronto: the outside VU1 still had a program running; reset (written once)\n");
    EXPECT_EQ(s->resetCalls, 2u);
}

// The limit is four steps between the bit patterns: 0x3F800004 passes against 1.0 and 0x3F800005
// doesn't. The two zeros count as equal, but the smallest values on either side of zero don't,
// because their signs differ.
TEST(OutsideVu1LastBits, TellsTinyDifferencesApart) {
    EXPECT_TRUE(Vu1DllAdapter::onlyInLastBits(0x3F800000, 0x3F800004));
    EXPECT_FALSE(Vu1DllAdapter::onlyInLastBits(0x3F800000, 0x3F800005));
    EXPECT_TRUE(Vu1DllAdapter::onlyInLastBits(0x80000000, 0x00000000));
    EXPECT_FALSE(Vu1DllAdapter::onlyInLastBits(0x80000001, 0x00000001));
}

}  // namespace

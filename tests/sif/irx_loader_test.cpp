// The IRX loader: reading, placing and relocating module images, the
// argument vector and the start call, import stubs and export tables, and
// the refusal of malformed files.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sif/iop_runtime.h"
#include "iop/irx_image.h"
#include "tests/iop/emulator_fixture.h"
#include "tests/iop/irx_builder.h"
#include "tests/iop/irx_from_object.h"
#include "tests/iop/r3000_encoding.h"

namespace vektest {
namespace {

using namespace mips;
using kovu::iop::detail::kModuleArenaBase;

// An IRX of one loadable segment at 0 whose entry returns argc and stores
// argv at RAM address 0x100.
IrxBuild argcModule(uint32_t bytes = 0x100) {
    IrxBuild b;
    // The addu sits in the delay slot of jr, so it runs before the return and argc reaches v0. The
    // store uses zero as its base, which makes 0x100 an absolute address that needs no relocation.
    std::vector<uint8_t> code = words({sw(a1, 0x100, zero), jr(ra), addu(v0, a0, zero)});
    // Padding with zeros sets the image size: the default 0x100 fills exactly one placement step.
    code.resize(bytes, 0);
    // The same bytes are described twice, as a loadable segment and as an allocated, executable
    // section, so tests can attach relocations to the section or spoil either description.
    b.segments.push_back({1, 0, code});
    b.sections.push_back({1, 6, 0, code});
    return b;
}

// The fixture is built anew for each test, so ids start at 1 and the arena at 0x10000 every time.
class IrxLoader : public ::testing::Test, public EmulatorFixture {};

TEST_F(IrxLoader, ModulesArePlacedOneAfterAnotherAt256ByteSteps) {
    const auto first = load("first.irx", argcModule(0x1234).build());
    EXPECT_TRUE(first.answered);
    EXPECT_EQ(first.moduleId, 1);
    EXPECT_EQ(first.startResult, 1) << "argc counts the path";
    const auto& record = impl().modules.at(1);
    EXPECT_EQ(record.base, 0x10000u);
    // 0x1234 bytes round up to 0x1300, so the next module starts at 0x10000 + 0x1300 = 0x11300.
    EXPECT_EQ(record.size, 0x1300u);
    EXPECT_EQ(record.name, "first.irx");
    EXPECT_EQ(impl().moduleArenaNext, 0x11300u);

    const auto second = load("dir/second.irx", argcModule().build());
    EXPECT_EQ(second.moduleId, 2);
    EXPECT_EQ(impl().modules.at(2).base, 0x11300u);
    EXPECT_EQ(impl().modules.at(2).name, "second.irx");
    EXPECT_TRUE(host.logged("[IOP] loaded IRX id=2 entry=0x11300 base=0x11300 start=1"));
    EXPECT_EQ(emulator->moduleCount(), 2u);
    EXPECT_NE(emulator->describe().find("modules: first.irx@0x10000 second.irx@0x11300"), std::string::npos);
}

TEST_F(IrxLoader, AFullArenaRefusesTheModuleAndKeepsItsPlace) {
    IrxBuild big = argcModule();
    // Only the memory size grows, not the file. From 0x10000 it would end at 0x120000, beyond the
    // arena.
    big.segments[0].memorySize = 0x110000;
    const auto result = load("big.irx", big.build());
    EXPECT_EQ(result.moduleId, -1);
    EXPECT_EQ(result.startResult, -1);
    EXPECT_TRUE(host.logged("[IOP] module arena exhausted"));
    // A refused module must not use up arena space, or later loads would start higher for nothing.
    EXPECT_EQ(impl().moduleArenaNext, kModuleArenaBase);
    EXPECT_EQ(emulator->moduleCount(), 0u);
}

TEST_F(IrxLoader, AnExecutableStaysAtItsAddressAndReservesIt) {
    IrxBuild exec = argcModule();
    // Type 2 is the ELF executable type, whose addresses are final. Segment address and entry
    // therefore have to be changed together throughout this test.
    exec.type = 2;
    exec.segments[0].vaddr = 0x100000;
    exec.entry = 0x100000;
    const auto placed = load("exec.irx", exec.build());
    EXPECT_EQ(placed.startResult, 1);
    EXPECT_EQ(impl().modules.at(placed.moduleId).base, 0x100000u);
    EXPECT_EQ(impl().moduleArenaNext, kModuleArenaBase) << "the arena does not move";

    // The first executable owns 0x100000 to 0x1000FF, so a start at 0x100080 falls in its upper
    // half.
    exec.segments[0].vaddr = exec.entry = 0x100080;
    EXPECT_EQ(load("overlap.irx", exec.build()).moduleId, -1);
    EXPECT_TRUE(host.logged("overlaps memory in use"));

    exec.segments[0].vaddr = exec.entry = 0x150000;
    EXPECT_GT(load("high.irx", exec.build()).moduleId, 0);
    EXPECT_EQ(memory().allocIopBlock(16, 16, 0x150000), 0u) << "the allocator knows the range is taken";
    // 0x1500FF is the last byte of the 0x100 reserved, which shows that the block covers the whole
    // image and not just its start.
    ASSERT_TRUE(memory().findBlock(0x1500FF).has_value());

    // With 0x100 bytes this image would end at 0x1F0080.
    exec.segments[0].vaddr = exec.entry = 0x1EFF80;
    EXPECT_EQ(load("stacks.irx", exec.build()).moduleId, -1) << "would reach the nested-call stacks";

    // The arena has not moved yet, so this executable takes the very place the next relocatable
    // module would get. That module goes to 0x10100, right after it.
    exec.segments[0].vaddr = exec.entry = 0x10000;
    EXPECT_GT(load("low.irx", exec.build()).moduleId, 0);
    const auto after = load("after.irx", argcModule().build());
    EXPECT_EQ(impl().modules.at(after.moduleId).base, 0x10100u) << "arena placement steps over the executable";
}

TEST_F(IrxLoader, RelocationsPatchWordsAndPairHighHalvesWithTheirLowHalf) {
    // Words 0x00 to 0x0C are there to be patched and never run. The entry at 0x10 returns 7, and
    // 0x18 and 0x1C hold a plain address and a jump.
    IrxBuild b;
    const uint32_t j0x10 = j(0x10);
    std::vector<uint8_t> image = words({lui(t0, 2), addiu(t0, t0, 0x8004), lw(t1, int32_t(0xFFFF8004), t0),
                                        lui(t2, 0x1234), jr(ra), addiu(v0, zero, 7), 0x100, j0x10});
    image.resize(0x100, 0);
    // These entries carry no addend: it is read from the word being patched, which is why the
    // image already holds section-relative values.
    std::vector<uint8_t> rel;
    addRel(rel, 0x00, 5);  // HI16
    addRel(rel, 0x04, 6);  // LO16
    // One high half may serve several low halves; the second must not add the base to it again.
    addRel(rel, 0x08, 6);  // a second LO16 of the same symbol
    addRel(rel, 0x0C, 5);  // a HI16 that no LO16 follows
    addRel(rel, 0x18, 2);  // 32-bit word
    addRel(rel, 0x1C, 4);  // jump target
    b.entry = 0x10;
    b.segments.push_back({1, 0, image});
    b.sections.push_back({1, 6, 0, image});
    b.sections.push_back({9, 0, 0, rel, 0, 0, 1, 4, 8});
    const auto result = load("rel.irx", b.build());
    ASSERT_EQ(result.startResult, 7);
    const uint32_t base = 0x10000;
    // The low half 0x8004 is sign-extended to -0x7FFC, so lui 2 stands for 0x20000 - 0x7FFC =
    // 0x18004. Adding 0x10000 gives 0x28004, which needs 3 in the high half: 0x30000 - 0x7FFC.
    EXPECT_EQ(memory().read32(base + 0x00), lui(t0, 3)) << "0x18004 + base, with the carry of a negative low half";
    // The base has no bits in its lower 16, so both low halves keep their value.
    EXPECT_EQ(memory().read32(base + 0x04), addiu(t0, t0, 0x8004));
    EXPECT_EQ(memory().read32(base + 0x08), lw(t1, int32_t(0xFFFF8004), t0));
    EXPECT_EQ(memory().read32(base + 0x0C), lui(t2, 0x1234)) << "an unpaired high half is never written";
    EXPECT_EQ(memory().read32(base + 0x18), base + 0x100);
    EXPECT_EQ(memory().read32(base + 0x1C), j(base + 0x10));
    EXPECT_FALSE(host.logged("unsupported"));
}

TEST_F(IrxLoader, UnsupportedAndForeignRelocationsAreSkippedAndTheModuleStillStarts) {
    IrxBuild b = argcModule();
    std::vector<uint8_t> rel;
    // At base 0x10000 this lands on 0x1FFFFD, and a four-byte word there ends one byte past the 2
    // MB of RAM.
    addRel(rel, 0x1EFFFD, 2);  // the word would end past RAM
    addRel(rel, 0x10, 7);      // a type the loader does not know
    addRel(rel, 0x2000, 2);    // inside RAM, but in memory the module does not own
    b.sections.push_back({9, 0, 0, rel, 0, 0, 1, 4, 8});
    // A marker at 0x10000 + 0x2000, where the third relocation points. The module covers just
    // 0x100 bytes, so the marker has to survive the load.
    memory().write32(0x12000, 0x5555);
    const auto result = load("odd.irx", b.build());
    EXPECT_EQ(result.startResult, 1);
    EXPECT_TRUE(host.logged("[IOP] one or more IRX relocations were unsupported"));
    // The count is 1 because the entry past RAM and the unknown type fall under the other message.
    EXPECT_TRUE(host.logged("[IOP] refused 1 IRX relocations that would patch outside the module image"));
    EXPECT_EQ(memory().read32(0x12000), 0x5555u);
}

struct ArgvCase {
    std::string args;
    std::vector<std::string> expected;  // argv[1...]
};

TEST_F(IrxLoader, TheArgumentBlockBecomesArgcAndArgv) {
    // Lengths are given because a literal with embedded zeros would otherwise be cut at the first
    // one. A zero ends an argument without opening another, a last argument needs no zero, and a
    // space does not split.
    const ArgvCase cases[] = {
        {std::string("a\0b", 3), {"a", "b"}},
        {std::string("a\0", 2), {"a"}},
        {std::string(), {}},
        {std::string("\0\0", 2), {"", ""}},
        {std::string("long argument"), {"long argument"}},
    };
    for (const ArgvCase& c : cases) {
        SCOPED_TRACE(c.args.size());
        const auto result = load("argv.irx", argcModule().build(), c.args);
        // The path is always argv[0], so the two arguments of the first case give an argc of 3 and
        // an empty block gives 1.
        ASSERT_EQ(result.startResult, int32_t(1 + c.expected.size()));
        // The module stored its argv pointer here. The block is already freed by now, but its
        // bytes are still in place to be read.
        const uint32_t argv = memory().read32(0x100);
        EXPECT_EQ(memory().readString(memory().read32(argv), 64), "host:argv.irx");
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(memory().readString(memory().read32(argv + 4 * uint32_t(i + 1)), 64), c.expected[i]);
        }
        // The pointer list ends in a null after the last argument: with argc 3 that is the word at
        // argv + 12.
        EXPECT_EQ(memory().read32(argv + 4 * uint32_t(c.expected.size() + 1)), 0u);
        EXPECT_FALSE(memory().findBlock(argv).has_value()) << "the block is freed after the start";
    }
}

TEST_F(IrxLoader, LoadsFromEeMemoryAndReportsWhatItCannotOpen) {
    const std::vector<uint8_t> image = argcModule().build();
    std::memcpy(&host.memory[0x4000], image.data(), image.size());
    const auto fromEe = emulator->loadModuleBuffer(0x4000, nullptr, 0);
    EXPECT_EQ(fromEe.startResult, 1);
    // An image taken from memory has no path, so one is made from its address.
    EXPECT_EQ(impl().modules.at(fromEe.moduleId).path, "buffer@0x4000");

    const auto unreadable = emulator->loadModuleBuffer(0x8000, nullptr, 0);  // zeros: no ELF
    EXPECT_TRUE(unreadable.answered);
    EXPECT_EQ(unreadable.moduleId, -1);

    const size_t logsBefore = host.logs.size();
    const auto missing = emulator->loadModule("host:missing.irx", nullptr, 0);
    EXPECT_EQ(missing.moduleId, -1);
    EXPECT_EQ(host.logs.size(), logsBefore + 1);
    EXPECT_EQ(host.logs.back().text, "[IOP] failed to open IRX 'host:missing.irx'");
    EXPECT_EQ(host.logs.back().level, 2u);
    // The emulator alone does not know built-in ROM modules; falling back to the high-level names
    // is the work of the runtime above it.
    EXPECT_EQ(emulator->loadModule("rom0:SIO2MAN", nullptr, 0).moduleId, -1);
    dir.write("empty.irx", "");
    EXPECT_EQ(emulator->loadModule("host:empty.irx", nullptr, 0).moduleId, -1);
    // Only the empty file was ever opened: the missing one never got that far and the buffers
    // involve no file.
    EXPECT_EQ(host.closes, 1) << "an opened file is closed whatever the outcome";
}

// ---- malformed files ---------------------------------------------------------

struct MalformedCase {
    const char* name;
    // Gets the finished file and the build that made it, since the offsets of sections and
    // segments are known only once the file is laid out.
    std::function<void(std::vector<uint8_t>&, const IrxBuild&)> breakIt;
    const char* line;
};

// Copied byte by byte, so the offset need not be aligned for the value's type.
void put32(std::vector<uint8_t>& image, size_t at, uint32_t v) { std::memcpy(&image[at], &v, 4); }
void put16(std::vector<uint8_t>& image, size_t at, uint16_t v) { std::memcpy(&image[at], &v, 2); }

TEST_F(IrxLoader, MalformedFilesAreRefusedWithALineAndNothingIsLoaded) {
    // Fixed offsets are those of the 32-bit ELF header: 4 class, 5 byte order, 18 machine, 28 and
    // 32 the two table offsets, 48 the section count. Program headers follow at 52, with the file
    // size at +16 and the memory size at +20. A program header takes 32 bytes, so a table 16 bytes
    // before the end cannot fit.
    const MalformedCase cases[] = {
        {"a short file", [](auto& f, auto&) { f.resize(40); }, "file too short"},
        {"a 64-bit class", [](auto& f, auto&) { f[4] = 2; }, "[IOP] rejected invalid/non-MIPS IRX ELF"},
        {"big-endian data", [](auto& f, auto&) { f[5] = 2; }, "[IOP] rejected invalid/non-MIPS IRX ELF"},
        {"another machine", [](auto& f, auto&) { put16(f, 18, 3); }, "[IOP] rejected invalid/non-MIPS IRX ELF"},
        {"program headers past the end", [](auto& f, auto&) { put32(f, 28, uint32_t(f.size() - 16)); },
         "program headers past the end of the file"},
        {"section headers past the end", [](auto& f, auto&) { put16(f, 48, 0xFFFF); },
         "section headers past the end of the file"},
        {"a section table that wraps", [](auto& f, auto&) { put32(f, 32, 0xFFFFFFF0u); },
         "section headers past the end of the file"},
        {"a segment past the end", [](auto& f, auto&) { put32(f, 52 + 16, 0xFFFFFFF0u); },
         "segment at 0x0 past the end of the file"},
        {"a segment with more file bytes than memory", [](auto& f, auto&) { put32(f, 52 + 20, 4); },
         "holds more file bytes than memory"},
        {"a section whose end wraps",
         [](auto& f, const IrxBuild& b) {
             // Section headers are 40 bytes each, so this is section 1. Offset 0xFFFFFFF0 plus
             // size 0x20 wraps to 0x10 in 32 bits, which would look like a valid end if the sum
             // were not checked for overflow.
             put32(f, b.shoff + 40 + 16, 0xFFFFFFF0u);
             put32(f, b.shoff + 40 + 20, 0x20);
         },
         "section 1 past the end of the file"},
        {"a relocation section outside the file",
         [](auto& f, const IrxBuild& b) { put32(f, b.shoff + 80 + 20, uint32_t(f.size())); },
         "relocation section 2 outside the file"},
        {"an import table without its end marker",
         [](auto& f, const IrxBuild& b) {
             // The table header takes 20 bytes. Filling everything after it with jr ra up to the
             // end of the 0x100-byte segment leaves no zero word that could end the stub list.
             const size_t table = b.segmentOffsets[0] + 0x20;
             put32(f, table, 0x41E00000);
             for (size_t at = table + 20; at + 4 <= b.segmentOffsets[0] + 0x100; at += 4) put32(f, at, 0x03E00008);
         },
         "import table at 0x20 has no end marker"},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty emulator and log, so an earlier failure cannot supply the
        // line or the state expected here.
        impl().reset();
        host.logs.clear();
        IrxBuild b = argcModule();
        std::vector<uint8_t> rel;
        addRel(rel, 0x10, 2);
        // Present in every case so that section 2 exists for the one that moves it out of the
        // file.
        b.sections.push_back({9, 0, 0, rel, 0, 0, 1, 4, 8});
        std::vector<uint8_t> file = b.build();
        c.breakIt(file, b);
        const auto result = load("bad.irx", file);
        EXPECT_TRUE(result.answered);
        EXPECT_EQ(result.moduleId, -1);
        EXPECT_EQ(result.startResult, -1);
        EXPECT_TRUE(host.logged(c.line)) << (host.logs.empty() ? "no line" : host.logs.back().text);
        EXPECT_EQ(emulator->moduleCount(), 0u);
        // Checks run before anything is placed or copied, so a refusal leaves the arena, the
        // module list and the target memory untouched.
        EXPECT_EQ(impl().moduleArenaNext, kModuleArenaBase);
        EXPECT_FALSE(memory().isWritten(0x10000, 1)) << "nothing was copied";
    }
}

// An inactive section header (type 0) takes no memory and no bytes, even
// marked allocated with a size that runs far past the end of the file.
TEST_F(IrxLoader, AnInactiveSectionIsIgnoredWhateverItsSizeSays) {
    IrxBuild b;
    std::vector<uint8_t> code = words({jr(ra), addu(v0, a0, zero)});
    code.resize(0x100, 0);
    // No segment is added, so the image has to be placed from its allocated sections.
    b.sections.push_back({1, 6, 0, code});
    b.sections.push_back({0, 2, 0, {}, 0xFF50});
    const auto result = load("inactive.irx", b.build());
    EXPECT_EQ(result.moduleId, 1);
    EXPECT_EQ(result.startResult, 1);
    // The size comes from the code section alone; the inactive header's 0xFF50 would have made it
    // far larger.
    EXPECT_EQ(impl().modules.at(1).size, 0x100u);
}

// ---- import stubs and export tables --------------------------------------------

constexpr uint32_t kImportTable = 0x40000;

// An import table of library name at version with count stubs; answers the
// address of stub index.
uint32_t writeImportTable(kovu::iop::detail::IopMemory& memory, const char* name, uint16_t version,
                          uint32_t count, uint32_t at = kImportTable) {
    memory.write32(at, 0x41E00000);
    memory.write32(at + 4, 0);
    memory.write16(at + 8, version);
    // The name field is exactly 8 bytes, zero-filled behind a shorter name and cut without a
    // terminator behind a longer one.
    for (uint32_t i = 0; i < 8; ++i) memory.write8(at + 12 + i, uint8_t(i < std::strlen(name) ? name[i] : 0));
    for (uint32_t i = 0; i < count; ++i) {
        // Each stub is jr ra with an addiu to register zero in its delay slot. The low 16 bits of
        // that addiu carry the import index, and running it changes nothing.
        memory.write32(at + 20 + 8 * i, 0x03E00008);
        memory.write32(at + 24 + 8 * i, 0x24000000 | i);
    }
    // A pair of zero words ends the stubs, and the table would be malformed without it.
    memory.write32(at + 20 + 8 * count, 0);
    memory.write32(at + 24 + 8 * count, 0);
    return at + 20;
}

uint32_t writeExportTable(kovu::iop::detail::IopMemory& memory, uint32_t at, const char* name, uint16_t version,
                          const std::vector<uint32_t>& functions) {
    // The header matches the import one: version at 8, name at 12, entries from 20. Here the
    // entries are plain function addresses, and a zero ends the list.
    memory.write32(at, 0x41C00000);
    memory.write16(at + 8, version);
    for (uint32_t i = 0; i < 8; ++i) memory.write8(at + 12 + i, uint8_t(i < std::strlen(name) ? name[i] : 0));
    for (size_t i = 0; i < functions.size(); ++i) memory.write32(at + 20 + 4 * uint32_t(i), functions[i]);
    memory.write32(at + 20 + 4 * uint32_t(functions.size()), 0);
    return at;
}

TEST_F(IrxLoader, ImportsReachTheExportTableOfTheSameMajorVersion) {
    code(0x50000, {jr(ra), addiu(v0, zero, 1)});
    code(0x50010, {jr(ra), addiu(v0, zero, 4)});
    // The two tables differ in letter case and minor version, and their functions return 1 and 4,
    // so the result tells which was reached.
    ASSERT_TRUE(impl().exports.registerTable(writeExportTable(memory(), 0x51000, "testlib", 0x0101, {0x50000})));
    ASSERT_TRUE(impl().exports.registerTable(writeExportTable(memory(), 0x51100, "TestLib", 0x0104, {0x50010})));

    const uint32_t minor = writeImportTable(memory(), "testlib", 0x0102, 1);
    EXPECT_EQ(impl().callFunctionDefault(minor, 0, 0, 0, 0, 0), 4u) << "0x0102 reaches the highest 1.x, 0x0104";

    const uint32_t major = writeImportTable(memory(), "testlib", 0x0201, 1, 0x42000);
    // No table has major version 2, so the call is answered with 0. The logged pc 0x42014 is the
    // stub itself, 20 bytes into the table at 0x42000.
    EXPECT_EQ(impl().callFunctionDefault(major, 0, 0, 0, 0, 0), 0u);
    EXPECT_TRUE(host.logged("[IOP] unhandled import testlib:0 version=0x201 pc=0x42014"));

    EXPECT_FALSE(impl().exports.registerTable(0x50000)) << "no export magic";
    EXPECT_EQ(impl().exports.setTableMode(0, 6), -214);
    // A null table and an address that holds no registered table give different errors.
    EXPECT_EQ(impl().exports.setTableMode(0x50000, 6), -213);
    // Of 0xFF only bits 1 and 2 are kept, so the mode stored at offset 10 of the table reads back
    // as 6.
    EXPECT_EQ(impl().exports.setTableMode(0x51000, 0xFF), 0);
    EXPECT_EQ(memory().read16(0x5100A), 6);
    EXPECT_EQ(impl().exports.findTableAddress("TESTLIB"), 0x51100u);
    // The range runs to 0x511FF and so takes in both tables.
    impl().exports.removeInRange(0x51000, 0x200);
    EXPECT_TRUE(impl().exports.tables().empty());
}

struct DispatchCase {
    const char* library;
    uint16_t index;
    uint32_t v0;           // after the call; v0 is 55 before it
    const char* line;      // a warning expected, or nullptr for none
};

TEST_F(IrxLoader, TheDispatchTableAnswersByLibraryName) {
    const DispatchCase cases[] = {
        {"THBASE", 21, 4096, nullptr},  // the thread library, in any case
        {"thbase", 42, 55, nullptr},    // an export it does not serve keeps v0
        {"thbasex", 4, 0, "[IOP] unhandled import thbasex:4"},
        {"sysclib", 39, 55, nullptr},  // an export it does not serve keeps v0
        {"sysmem", 12, 0, "[IOP] unhandled import sysmem:12"},
        {"dmacman", 28, 0, nullptr},
        {"secrman", 4, 0, nullptr},
        {"modload", 13, 0, nullptr},
        {"modload", 12, 0, "[IOP] unhandled import modload:12"},
    };
    for (const DispatchCase& c : cases) {
        SCOPED_TRACE(c.library);
        host.logs.clear();
        const uint32_t table = 0x60000;
        // One stub more than the index, so the one tested is the last. For index 21 it lies at
        // 0x60000 + 20 + 8 * 21 = 0x600BC.
        const uint32_t first = writeImportTable(memory(), c.library, 0x0101, uint32_t(c.index) + 1, table);
        const uint32_t stub = first + 8 * c.index;
        // Presetting v0 to 55 separates an import that leaves it alone from one that answers 0.
        // The plain jump keeps ra, so the stub returns straight to the test's caller.
        code(0x61000, {addiu(v0, zero, 55), j(stub), nop()});
        EXPECT_EQ(impl().callFunctionDefault(0x61000, 0, 0, 0, 0, 0), c.v0);
        if (c.line) {
            EXPECT_TRUE(host.logged(c.line));
        } else {
            // The message is built only on failure, so front() is never called on an empty log.
            EXPECT_TRUE(host.logs.empty()) << host.logs.front().text;
        }
    }
}

TEST_F(IrxLoader, TheStubScanLooksBackAtMost64KB) {
    // With the 20-byte header, stub 8189 lies 65,512 + 20 = 0xFFFC bytes above the table start,
    // and stub 8190 lies 0x10004 above it, just over 64 KB.
    const uint32_t first = writeImportTable(memory(), "farlib", 0x0101, 8191);
    // The stub 0xFFE8 bytes above the first one is still inside the window.
    EXPECT_EQ(impl().callFunctionDefault(first + 8 * 8189, 0, 0, 0, 0, 0), 0u);
    EXPECT_TRUE(host.logged("[IOP] unhandled import farlib:8189"));
    host.logs.clear();
    // 0xFFF0 above it the table lies outside the window: the stub runs as
    // plain instructions and returns with v0 as it was.
    code(0x30000, {addiu(v0, zero, 9), j(first + 8 * 8190), nop()});
    EXPECT_EQ(impl().callFunctionDefault(0x30000, 0, 0, 0, 0, 0), 9u);
    EXPECT_TRUE(host.logs.empty());
}

// ---- a module built by the cross compiler ------------------------------------

TEST_F(IrxLoader, ACompiledModuleLoadsFromAHostPathIsRelocatedAndReturnsItsValue) {
    if (!hasMipsCrossCompiler()) {
        GTEST_SKIP() << kMipsCrossCompiler << " is not installed (setup.sh installs gcc-mipsel-linux-gnu)";
    }
    std::string error;
    const std::filesystem::path modules = std::filesystem::path(VEK_SOURCE_DIR) / "tests/iop/modules";
    TempDir work;
    const auto image = buildIrxFromSources({modules / "vekmod.c", modules / "vekmod_imports.s"}, work.path(), error);
    ASSERT_TRUE(image.has_value()) << error;

    // Without the library the import is logged and answers 0.
    code(0x1A0000, {jr(ra), sll(v0, a0, 1)});
    const auto unserved = load("vekmod.irx", *image, std::string("a"));
    // The characters count by their codes: 6 + 200 + 101 + 97 = 404.
    EXPECT_EQ(unserved.startResult, 404) << "6 from the pointers, 200 from argc, 'e' and 'a'";
    EXPECT_TRUE(host.logged("[IOP] unhandled import testlib:0 version=0x101"));
    const uint32_t firstBase = impl().modules.at(unserved.moduleId).base;

    // The function registered doubles its argument, so the 42 gained in the second run means that
    // the module passed 21.
    ASSERT_TRUE(impl().exports.registerTable(writeExportTable(memory(), 0x1A0100, "testlib", 0x0101, {0x1A0000})));
    const auto served = load("vekmod.irx", *image, std::string("a"));
    EXPECT_EQ(served.startResult, 446) << "and 42 from the library";
    // The first copy is still loaded. Getting the right sum at a different base shows that the
    // relocations were applied to this copy as well.
    EXPECT_GT(impl().modules.at(served.moduleId).base, firstBase) << "a second copy runs at another base";
    EXPECT_FALSE(host.logged("unsupported"));
}

}  // namespace
}  // namespace vektest

namespace vektest {
namespace {

TEST(IrxThroughTheRuntime, TheIopRuntimeLoadsACompiledModuleFromAHostPathAndStopsIt) {
    if (!hasMipsCrossCompiler()) {
        GTEST_SKIP() << kMipsCrossCompiler << " is not installed (setup.sh installs gcc-mipsel-linux-gnu)";
    }
    TempDir dir;
    FileIopHost host;
    host.root = dir.path();
    std::string error;
    const std::filesystem::path modules = std::filesystem::path(VEK_SOURCE_DIR) / "tests/iop/modules";
    const auto image = buildIrxFromSources({modules / "vekmod.c", modules / "vekmod_imports.s"}, dir.path(), error);
    ASSERT_TRUE(image.has_value()) << error;
    // Written under the host's root, so that the host: path below finds it there.
    dir.write("vekmod.irx", std::string(image->begin(), image->end()));

    kovu::iop::IopRuntime runtime(host);
    const uint8_t args[] = {'a', 0};
    const auto loaded = runtime.loadModule("host:vekmod.irx", args, 2);
    EXPECT_TRUE(loaded.answered);
    ASSERT_EQ(loaded.moduleId, 1) << "an emulated module id";
    // The same sum as with the bare emulator, without the library's 42, as no testlib is
    // registered here.
    EXPECT_EQ(loaded.startResult, 404);
    EXPECT_EQ(runtime.snapshot().loadedModules, 1u);
    int32_t out = -1;
    // The runtime passes a small id like this one to the emulator, whose module count then drops
    // to 0; high-level ids start at 0x40000000.
    EXPECT_TRUE(runtime.stopModule(loaded.moduleId, out));
    EXPECT_EQ(out, 0);
    EXPECT_EQ(runtime.emulator().moduleCount(), 0u);
}

}  // namespace
}  // namespace vektest

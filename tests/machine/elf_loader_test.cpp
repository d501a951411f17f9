/*
 * Builds small ELF images, damages chosen header fields where a case calls for it, writes them to
 * a temporary folder and checks what loadELF makes of them. Refusals are compared word for word
 * with the text on standard error, and guest memory, heap and stack area are checked for side
 * effects. Successful loads are judged by the bytes in RDRAM and scratchpad, the code ranges, the
 * entry point, the heap and stack bounds and the ROM profile chosen. The paths a load sets are
 * process-wide, so the fixture saves them before each test and restores them afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "demo/elf_writer.h"
#include "cdvd/rom0_profile_registry.h"
#include "runtime/crc32.h"
#include "runtime/elf_format.h"
#include "runtime/ps2_runtime.h"
#include "runtime/runtime_paths.h"
#include "tests/support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// 32 MB, so RDRAM ends at 0x2000000; the bounds cases and the stack area's top are worked out from
// this size.
constexpr size_t kRdramSize = 0x2000000;
constexpr size_t kScratchpadSize = 0x4000;

// Field offsets of the file header and of program header 0 (right after it).
constexpr size_t kClass = 4, kData = 5, kType = 16, kMachine = 18, kPhoff = 28, kPhentsize = 42, kPhnum = 44;
// The file header is 52 bytes long, so the first program header's filesz, for instance, is at 52 +
// 16 = 68.
constexpr size_t kPh0 = 52;
constexpr size_t kPhType = 0, kPhOffset = 4, kPhFilesz = 16, kPhMemsz = 20;

// Overwrites two bytes in place, low byte first whatever the host's order. The buffer must already
// reach past at + 1.
void put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Because 7 is odd, the values run through all 256 bytes before they repeat, and neighbours always
// differ, so a shifted copy doesn't compare equal.
Bytes pattern(size_t size, uint8_t seed) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = uint8_t(seed + i * 7);
    return b;
}

// A memorySize of 0 ends up as the file size: the hardware-register case below passes none and is
// reported with memsz=0x10. Flags 5 mean read and execute, 6 read and write.
ElfSegment segment(uint32_t vaddr, size_t fileSize, uint32_t memorySize = 0, uint32_t flags = 5) {
    ElfSegment s;
    s.vaddr = vaddr;
    // The seed is bits 12 to 19 of the address: 0x1FFF000 starts its pattern at 0xFF, 0x100000 at
    // 0.
    s.bytes = pattern(fileSize, uint8_t(vaddr >> 12));
    s.memorySize = memorySize;
    s.flags = flags;
    return s;
}

// The default entry is 8 bytes into the usual first segment, so it can't be confused with the
// segment's start.
ElfImage image(std::vector<ElfSegment> segments, uint32_t entry = 0x100008) {
    ElfImage img;
    img.entry = entry;
    img.segments = std::move(segments);
    return img;
}

// One library compare a 64 KB piece: quick even in unoptimised sanitizer builds.
bool allZero(const uint8_t* p, size_t n) {
    static const std::vector<uint8_t> zeros(64 * 1024, 0);
    for (size_t done = 0; done < n;) {
        const size_t piece = std::min(n - done, zeros.size());
        if (std::memcmp(p + done, zeros.data(), piece) != 0) return false;
        done += piece;
    }
    return true;
}

// Gives each test a fresh runtime with zeroed 32 MB RDRAM and a temporary folder. Tests that need
// another memory size or an untouched heap make their own PS2Runtime and use only the folder and
// the path handling from here.
class ElfLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedPaths_ = RuntimePaths::get();
        ASSERT_TRUE(runtime.memory.initialize(kRdramSize));
    }
    // Needed after refused loads as well, since the paths are set before the file is opened.
    void TearDown() override { RuntimePaths::set(savedPaths_); }

    std::string write(const std::string& name, const Bytes& bytes) {
        const std::string path = (dir / name).string();
        dir.write(name, std::string(bytes.begin(), bytes.end()));
        return path;
    }

    // Loads and returns what went to standard error.
    std::string load(const std::string& path, bool expected) {
        // GoogleTest allows one capture of a stream at a time, so a caller must not be capturing
        // either stream already. Standard output is kept in stdoutText for the tests that look for
        // progress lines.
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        const bool ok = runtime.loadELF(path);
        stdoutText = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, expected) << path << ": " << err;
        return err;
    }

    // Looks for zeros, so it proves something only while nothing has written to guest memory since
    // it was initialised.
    bool guestMemoryUntouched() {
        return allZero(runtime.memory.getRDRAM(), kRdramSize) &&
               allZero(runtime.memory.getScratchpad(), kScratchpadSize);
    }

    vektest::TempDir dir;
    PS2Runtime runtime;
    std::string stdoutText;

private:
    RuntimePaths savedPaths_;
};

}  // namespace

// Whichever separator comes last decides, even when both kinds are mixed. A name without one is
// returned whole, and a trailing one leaves an empty name.
TEST(ElfExecutableFileName, TakesTheTextAfterTheLastSeparatorOfEitherKind) {
    EXPECT_EQ(executableFileName("C:\\games\\x\\SLES_584.16"), "SLES_584.16");
    EXPECT_EQ(executableFileName("/games/x/SLES_584.16"), "SLES_584.16");
    EXPECT_EQ(executableFileName("a\\b/c"), "c");
    EXPECT_EQ(executableFileName("a/b\\c"), "c");
    EXPECT_EQ(executableFileName("SLES_584.16"), "SLES_584.16");
    EXPECT_EQ(executableFileName("folder/"), "");
}

TEST_F(ElfLoaderTest, RefusesMalformedFilesWithTheirText) {
    const ElfImage good = image({segment(0x100000, 0x40)});
    // Without segments the image is the bare 52-byte header: cut to 51 bytes it is too small, and
    // uncut it is accepted as a header but has nothing to load.
    const ElfImage header = image({});
    // The refusal of an unmapped address ends with the fault's own text. Provoking the same fault
    // here gets that text without repeating its wording in the table.
    const std::string tlbText = [&] {
        try {
            runtime.memory.translateAddress(0xC0000000, true);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("<no fault>");
    }();

    // Several cases sit right at a limit. Forty program headers need 52 + 40 * 32 = 1332 bytes,
    // more than the file has; a payload of 0x40 bytes placed 0x3F before the end runs over by one.
    // The wrapping cases have sums that come to 0 or a small number in 32 bits: 0x1FFF000 +
    // 0xFE001000 is exactly 0x100000000, so a 32-bit end would look in range.
    const struct {
        const char* name;
        ElfImage elf;
        std::function<void(Bytes&)> patch;
        std::string expected;  // "@" stands for the file's path
        // False only where a valid first segment precedes the bad one: segments are copied in
        // turn, so the first is already in RDRAM when the second is refused.
        bool leavesMemoryUntouched = true;
    } cases[] = {
        {"51 bytes", header, [](Bytes& b) { b.resize(51); }, "ELF file is too small: @"},
        {"empty file", header, [](Bytes& b) { b.clear(); }, "ELF file is too small: @"},
        {"bad magic", good, [](Bytes& b) { b[1] = 'e'; }, "Invalid ELF magic number"},
        {"64-bit class", good, [](Bytes& b) { b[kClass] = 2; },
         "Unsupported ELF format (expected 32-bit little-endian)."},
        {"big-endian data", good, [](Bytes& b) { b[kData] = 2; },
         "Unsupported ELF format (expected 32-bit little-endian)."},
        {"other machine", good, [](Bytes& b) { put16(b, kMachine, 3); }, "Not a MIPS executable ELF file"},
        {"shared object", good, [](Bytes& b) { put16(b, kType, 3); }, "Not a MIPS executable ELF file"},
        {"short entry size", good, [](Bytes& b) { put16(b, kPhentsize, 16); },
         "Unsupported ELF program-header entry size: 16"},
        {"table past the end", good, [](Bytes& b) { put16(b, kPhnum, 40); },
         "ELF program-header table is out of range."},
        {"table offset wrapping 32 bits", good, [](Bytes& b) { put32(b, kPhoff, 0xFFFFFFF0); },
         "ELF program-header table is out of range."},
        {"52 bytes, no program header", header, nullptr, "ELF contains no loadable PT_LOAD segments."},
        {"only a PT_LOAD of memsz 0", good, [](Bytes& b) { put32(b, kPh0 + kPhFilesz, 0); put32(b, kPh0 + kPhMemsz, 0); },
         "ELF contains no loadable PT_LOAD segments."},
        {"only a note", good, [](Bytes& b) { put32(b, kPh0 + kPhType, 4); },
         "ELF contains no loadable PT_LOAD segments."},
        {"filesz above memsz", image({segment(0x100000, 0x100, 0x80)}), nullptr, "ELF segment 0 has filesz > memsz."},
        {"second segment refused with its index", image({segment(0x100000, 0x40), segment(0x200000, 0x100, 0x80)}),
         nullptr, "ELF segment 1 has filesz > memsz.", false},
        {"payload past the end", good, [](Bytes& b) { put32(b, kPh0 + kPhOffset, uint32_t(b.size()) - 0x3F); },
         "ELF segment 0 exceeds file bounds."},
        {"payload offset wrapping 32 bits", good,
         [](Bytes& b) { put32(b, kPh0 + kPhOffset, 0xFFFFFF00); put32(b, kPh0 + kPhFilesz, 0x100); put32(b, kPh0 + kPhMemsz, 0x100); },
         "ELF segment 0 exceeds file bounds."},
        {"unmapped address", image({segment(0xC0000000, 0x40)}), nullptr,
         "Failed to translate ELF segment 0 virtual address 0xc0000000: " + tlbText},
        {"scratchpad of 0x4001 bytes", image({segment(0x70000000, 0x10, 0x4001)}), nullptr,
         "ELF segment 0 exceeds scratchpad bounds (vaddr=0x70000000 memsz=0x4001)."},
        {"past the end of RDRAM", image({segment(0x1FFF000, 0x10, 0x1001)}), nullptr,
         "ELF segment 0 exceeds RDRAM bounds (vaddr=0x1fff000 memsz=0x1001)."},
        {"RDRAM end wrapping 32 bits", image({segment(0x1FFF000, 0x10, 0xFE001000)}), nullptr,
         "ELF segment 0 exceeds RDRAM bounds (vaddr=0x1fff000 memsz=0xfe001000)."},
        {"hardware registers", image({segment(0x10000000, 0x10)}), nullptr,
         "ELF segment 0 exceeds RDRAM bounds (vaddr=0x10000000 memsz=0x10)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = c.elf.build();
        // The patch is empty for images that are already wrong as built.
        if (c.patch) c.patch(bytes);
        const std::string path = write(c.name, bytes);
        std::string expected = c.expected;
        // The path is known only once the file is written, so it is filled in here.
        if (const size_t at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, path);

        EXPECT_EQ(load(path, false), expected + "\n");
        if (c.leavesMemoryUntouched) {
            EXPECT_TRUE(guestMemoryUntouched());
        }
        // A refused load must not move the heap or the stack area, even when a first segment was
        // copied. All cases share one runtime, so a change would also show up in the cases after
        // it.
        EXPECT_EQ(runtime.heap.state().base, 0x100000u);
        EXPECT_EQ(runtime.stackArea.start(), 0x1F00000u);
        // Only the case that loads a first segment writes guest memory.
        if (!c.leavesMemoryUntouched) std::memset(runtime.memory.getRDRAM() + 0x100000, 0, 0x40);
    }
}

// The reason the user is given beside the file's name, in plain words for
// the files one mistakes for a game, the refusal's own line for the rest.
TEST_F(ElfLoaderTest, GivesTheReasonInPlainWords) {
    const ElfImage good = image({segment(0x100000, 0x40)});
    // The two text files differ in length on purpose: 80 bytes are enough for a header and fail on
    // the magic number, 20 are too few to get that far. The last case has no plain wording of its
    // own and hands over the line printed on standard error.
    const struct {
        const char* name;
        Bytes bytes;
        std::string why;
    } cases[] = {
        {"empty", {}, "an empty file"},
        {"text", Bytes(80, 'x'), "not an ELF file (no ELF header)"},
        {"short", Bytes(20, 'x'), "not an ELF file (too short for an ELF header)"},
        {"64-bit", [&] { Bytes b = good.build(); b[kClass] = 2; return b; }(), "not a 32-bit little-endian ELF file"},
        {"x86", [&] { Bytes b = good.build(); put16(b, kMachine, 3); return b; }(), "not a MIPS executable"},
        {"past the end", [&] { Bytes b = good.build(); put16(b, kPhnum, 40); return b; }(),
         "ELF program-header table is out of range."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.name, c.bytes);
        std::string why;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(runtime.loadELF(path, &why));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(why, c.why);
    }
    // A folder is given its own reason rather than being reported as an unreadable or short file.
    std::string why;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(runtime.loadELF(dir.path().string(), &why));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(why, "it is a folder");
}

TEST_F(ElfLoaderTest, MissingFileMissingMemoryAndSmallMemory) {
    const std::string missing = (dir / "absent.elf").string();
    EXPECT_EQ(load(missing, false), "Failed to open ELF file: " + missing + " (No such file or directory)\n");
    EXPECT_EQ(RuntimePaths::get().elfPath, std::filesystem::path(missing));  // paths are taken first

    PS2Runtime bare;  // guest memory never initialised
    // The image itself is valid, so the missing guest memory is the only thing that can refuse it.
    const std::string path = write("bare.elf", image({segment(0x100000, 0x40)}).build());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(bare.loadELF(path));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ELF segment 0 has no destination memory backing.\n");

    PS2Runtime small;  // a 16 MB RDRAM bounds segments by its own size
    ASSERT_TRUE(small.memory.initialize(0x1000000));
    // The segment ends at 0xFFFFF0 + 0x20 = 0x1000010, 16 bytes past a 16 MB RDRAM but well inside
    // 32 MB, so a limit fixed at the larger size would let it through.
    const std::string high = write("high.elf", image({segment(0xFFFFF0, 0x10, 0x20)}).build());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(small.loadELF(high));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ELF segment 0 exceeds RDRAM bounds (vaddr=0xfffff0 memsz=0x20).\n");
}

// 0xF000xxxx is the scratchpad too: its bytes land there, never in RDRAM at
// the translated offset.
TEST_F(ElfLoaderTest, TheUpperScratchpadFormLoadsIntoTheScratchpad) {
    // The second segment has 0x10 bytes in the file and 0x20 in memory, so offsets 0x100 to 0x10F
    // hold data and the next 16 are zeroed.
    ElfImage img = image({segment(0x100000, 0x40), segment(0xF0000100, 0x10, 0x20, 6)});
    const std::string path = write("upper.elf", img.build());
    EXPECT_EQ(load(path, true), "");
    const uint8_t* spr = runtime.memory.getScratchpad();
    EXPECT_EQ(0, std::memcmp(spr + 0x100, img.segments[1].bytes.data(), 0x10));
    EXPECT_TRUE(allZero(spr + 0x110, 0x10));
    // Together these two checks cover all of RDRAM except the 0x40 bytes of the first segment, so
    // a stray copy of the scratchpad bytes would be found wherever it landed.
    EXPECT_TRUE(allZero(runtime.memory.getRDRAM(), 0x100000));
    EXPECT_TRUE(allZero(runtime.memory.getRDRAM() + 0x100040, kRdramSize - 0x100040));
    // The scratchpad does not move the end of the image.
    EXPECT_EQ(runtime.heap.state().base, 0x101040u);
}

TEST_F(ElfLoaderTest, LoadsSegmentsZeroesBssAndRegistersCode) {
    ElfImage img = image({
        segment(0x100000, 0x100, 0x1000),         // code with bss
        segment(0x80200000, 0x80, 0, 6),          // data through KSEG0, not executable
        segment(0x70000000, 0x10, 0x4000, 6),     // the whole scratchpad
    });
    // Inserting at index 1 moves the later segments up: from here on index 2 is the KSEG0 data and
    // index 3 the scratchpad.
    img.segments.insert(img.segments.begin() + 1, segment(0x300000, 0x10));
    img.segments[1].type = 4;  // a note between them is skipped
    const std::string path = write("game.elf", img.build());

    uint8_t* rdram = runtime.memory.getRDRAM();
    // Filled with 0xAA first, so zeros found later must have been written by the load, and a
    // surviving 0xAA shows where it stopped.
    std::memset(rdram + 0x100000, 0xAA, 0x2000);
    std::memset(runtime.memory.getScratchpad(), 0xAA, kScratchpadSize);

    EXPECT_EQ(load(path, true), "");
    EXPECT_EQ(runtime.mainContext.pc, 0x100008u);
    EXPECT_EQ(runtime.lastDispatch.pc, 0x100008u);

    const Bytes& code = img.segments[0].bytes;
    EXPECT_EQ(0, std::memcmp(rdram + 0x100000, code.data(), code.size()));
    EXPECT_TRUE(allZero(rdram + 0x100100, 0xF00));
    EXPECT_EQ(rdram[0x101000], 0xAA);  // nothing past memsz
    EXPECT_TRUE(allZero(rdram + 0x300000, 0x10));
    // A KSEG0 address maps to RDRAM with its top bits dropped, so 0x80200000 lands at 0x200000.
    EXPECT_EQ(0, std::memcmp(rdram + 0x200000, img.segments[2].bytes.data(), 0x80));
    uint8_t* spr = runtime.memory.getScratchpad();
    EXPECT_EQ(0, std::memcmp(spr, img.segments[3].bytes.data(), 0x10));
    EXPECT_TRUE(allZero(spr + 0x10, kScratchpadSize - 0x10));

    EXPECT_TRUE(runtime.memory.isCodeAddress(0x100000));
    // The last instruction word of the 0x100 file bytes. Code ends with the file's bytes, not with
    // the segment's memory size.
    EXPECT_TRUE(runtime.memory.isCodeAddress(0x1000FC));
    EXPECT_FALSE(runtime.memory.isCodeAddress(0x100100));  // bss is not code
    EXPECT_FALSE(runtime.memory.isCodeAddress(0x80200000));

    EXPECT_NE(stdoutText.find("Loading segment: 0x100000 - 0x101000 (filesz: 0x100, memsz: 0x1000)\n"),
              std::string::npos);
    EXPECT_NE(stdoutText.find("Loading segment: 0x70000000 - 0x70004000 (filesz: 0x10, memsz: 0x4000)\n"),
              std::string::npos);
    EXPECT_NE(stdoutText.find("ELF file loaded successfully. Entry point: 0x100008\n"), std::string::npos);
    EXPECT_EQ(RuntimePaths::get().elfPath, std::filesystem::path(path));
    EXPECT_EQ(RuntimePaths::get().baseFolder, dir.path());
}

TEST_F(ElfLoaderTest, PlacesTheDefaultHeapAndStackAreaAboveTheImage) {
    // The heap base is the image's end plus 0x1000, rounded up to 16 and held to 0x1F00000 at
    // most: 0x2F0004 gives 0x2F1010. The stack area normally starts at 0x1F00000, but an image
    // reaching beyond that pushes it up: an end of 0x1FF0000 gives 0x1FF1000, and a full RDRAM
    // leaves it empty at 0x2000000. With only a scratchpad segment the end counts as 0x100000.
    const struct {
        const char* name;
        std::vector<ElfSegment> segments;
        bool heapReady;
        uint32_t heapBase, stackAreaStart;
    } cases[] = {
        {"image ending at 0x2F0000", {segment(0x100000, 0x100, 0x1F0000)}, false, 0x2F1000, 0x1F00000},
        {"end rounded up to 16", {segment(0x100000, 0x100, 0x1F0004)}, false, 0x2F1010, 0x1F00000},
        {"scratchpad does not move the end", {segment(0x70000000, 0x100)}, false, 0x101000, 0x1F00000},
        {"image reaching into the top megabyte", {segment(0x1F00000, 0x100, 0xF0000)}, false, 0x1F00000, 0x1FF1000},
        {"image filling RDRAM", {segment(0x1FFF000, 0x100, 0x1000)}, false, 0x1F00000, 0x2000000},
        {"a built heap is kept", {segment(0x100000, 0x100, 0x1F0000)}, true, 0x100000, 0x1F00000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PS2Runtime rt;
        ASSERT_TRUE(rt.memory.initialize(kRdramSize));
        // The heap's end and the stack area's range are altered before loading, so the expected
        // values can't simply be left over from construction. A heap marked ready must keep its
        // base and its altered end, while the stack area is still set anew.
        GuestHeap::State before = rt.heap.state();
        before.ready = c.heapReady;
        before.end = 0x1E00000;
        rt.heap.setState(before);
        rt.stackArea.setRange(rt.stackArea.start(), 0x1000);
        const std::string path = write(c.name, image(c.segments).build());
        testing::internal::CaptureStdout();
        EXPECT_TRUE(rt.loadELF(path));
        testing::internal::GetCapturedStdout();

        const GuestHeap::State heap = rt.heap.state();
        EXPECT_EQ(heap.base, c.heapBase);
        EXPECT_EQ(heap.highWater, c.heapBase);
        EXPECT_EQ(heap.requestedBase, c.heapBase);
        EXPECT_EQ(heap.end, c.heapReady ? 0x1E00000u : 0x1F00000u);
        EXPECT_EQ(rt.stackArea.start(), c.stackAreaStart);
        EXPECT_EQ(rt.stackArea.top(), 0x2000000u);
    }
}

// Matching ignores the case of the file name, since "profiled.elf" fits "PROFILED.ELF". The two
// profiles agree on name and entry and differ only in the checksum, which therefore has to decide.
TEST_F(ElfLoaderTest, ChoosesTheRomProfileByFileNameEntryAndCrc) {
    // The backslash is part of the Linux file name; the profile sees only "PROFILED.ELF".
    const Bytes bytes = image({segment(0x100000, 0x40)}, 0x100010).build();
    const std::string path = write("disc\\PROFILED.ELF", bytes);
    uint32_t crc = 0;
    ASSERT_TRUE(computeFileCrc32(path, crc));

    RomProfile fits;
    fits.name = "fits";
    fits.elfName = "profiled.elf";
    fits.entryPoint = 0x100010;
    fits.crc = crc;
    fits.files["EXTRA.BIN"] = {1, 2, 3};
    // Profiles are registered with the class, not with this fixture's runtime, so each test here
    // uses an ELF name of its own.
    Rom0ProfileRegistry::registerProfile(fits);
    RomProfile wrongCrc = fits;
    wrongCrc.name = "wrong crc";
    // Flipping one bit guarantees a checksum that differs from the file's.
    wrongCrc.crc = crc ^ 1;
    Rom0ProfileRegistry::registerProfile(wrongCrc);

    EXPECT_EQ(load(path, true), "");
    EXPECT_EQ(runtime.rom0Profiles->profileName(), "fits");
    EXPECT_TRUE(runtime.rom0Profiles->hasFile("rom0:EXTRA.BIN"));
}

TEST_F(ElfLoaderTest, AnAmbiguousRomProfileFailsTheLoad) {
    RomProfile first;
    first.name = "one";
    first.label = "A";
    first.elfName = "AMBIGUOUS.ELF";
    // The copy keeps the label and the ELF name, so nothing but the profile's name tells the two
    // apart and neither is the better match.
    RomProfile second = first;
    second.name = "two";
    Rom0ProfileRegistry::registerProfile(first);
    Rom0ProfileRegistry::registerProfile(second);

    const std::string path = write("AMBIGUOUS.ELF", image({segment(0x100000, 0x40)}).build());
    EXPECT_EQ(load(path, false), "[ROM0] failed to configure profile: ambiguous ROM profiles 'A:one' and 'A:two'\n");
    EXPECT_EQ(stdoutText.find("ELF file loaded successfully"), std::string::npos);
    // The failed choice still leaves a usable set of ROM files, with ROMVER among them.
    EXPECT_TRUE(runtime.rom0Profiles->hasFile("ROMVER"));
}

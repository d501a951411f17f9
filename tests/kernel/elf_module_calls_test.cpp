// ELF parts loaded from host files into guest memory and their host paths.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "demo/elf_writer.h"
#include "kernel/elf_module_calls.h"
#include "runtime/runtime_paths.h"
#include "tests/support/runtime/guest_harness.h"
#include "tests/support/temp_dir.h"

namespace vektest {
namespace {

using ps2_syscalls::ElfLoadFailure;

constexpr uint32_t kPathAddress = 0x00200000;
constexpr uint32_t kSectionAddress = 0x00200400;
constexpr uint32_t kRecordAddress = 0x00200800;
constexpr uint32_t kCallerGp = 0x00345670;

// Overwrites four bytes in place, lowest first: 0x00488000 becomes 00 80 48 00. The vector must
// already reach at + 4, as nothing is grown here.
void putLe32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

// The stream is closed when the function returns, so the whole file is on disk before a test asks
// the loader to open it. Missing parent folders are created first, because opening an output
// stream doesn't make them.
void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// With memorySize left at 0, a segment that has bytes is still expected to load, although a file
// size above the memory size is refused. Tests pass a size only when it has to differ from the
// byte count.
ElfSegment loadSegment(uint32_t vaddr, std::vector<uint8_t> bytes, uint32_t memorySize = 0) {
    ElfSegment segment;
    segment.vaddr = vaddr;
    segment.bytes = std::move(bytes);
    segment.memorySize = memorySize;
    return segment;
}

// A MIPS register-information block (24 bytes) with the gp value at 20.
ElfSegment regInfoSegment(uint32_t gp) {
    ElfSegment segment;
    segment.type = 0x70000000;
    segment.bytes.assign(24, 0);
    putLe32(segment.bytes, 20, gp);
    return segment;
}

// Points the host: and disc roots at folders of a fresh temporary folder and
// puts the earlier paths back afterwards.
class ElfPartTest : public GuestTest {
protected:
    // The paths are process-wide state, so the old ones are copied into saved_ before set()
    // replaces them. The destructor body restores them while temp still exists, since members are
    // destroyed only after it has run.
    ElfPartTest() : saved_(RuntimePaths::get()) {
        RuntimePaths paths;
        paths.baseFolder = temp.path();
        paths.hostRoot = temp / "host";
        paths.discFilesRoot = temp / "disc";
        paths.memoryCardRoot = temp / "mc0";
        RuntimePaths::set(paths);
        // A recognisable gp for the caller lets a test tell whether the record got its gp from the
        // file or from this register.
        guest.ctx().gpr[kRegGp].u64[0] = kCallerGp;
    }
    ~ElfPartTest() override { RuntimePaths::set(saved_); }

    // The extra byte is the terminating zero that the guest string needs.
    void putString(uint32_t address, const std::string& text) {
        guest.writeBytes(address, text.c_str(), text.size() + 1);
    }
    // SifLoadElfPart(path, section, record) as the guest calls it.
    int64_t loadElfPart(const std::string& guestPath, const char* section = nullptr,
                        uint32_t record = kRecordAddress) {
        // Strings go to fixed guest addresses, so each call overwrites those of the last one.
        // Without a section, a1 is 0 rather than the address of an empty string. The answer is
        // read from v0 as a signed 64-bit value, so a failure compares equal to -1.
        putString(kPathAddress, guestPath);
        R5900Context& ctx = guest.ctx();
        ctx.gpr[kRegA0].u64[0] = kPathAddress;
        ctx.gpr[kRegA1].u64[0] = 0;
        if (section != nullptr) {
            putString(kSectionAddress, section);
            ctx.gpr[kRegA1].u64[0] = kSectionAddress;
        }
        ctx.gpr[kRegA2].u64[0] = record;
        ps2_syscalls::SifLoadElfPart(guest.rdram(), &ctx, &guest.runtime());
        return ctx.gpr[kRegV0].s64[0];
    }
    // Goes to the loader directly, without path resolution or a result record, and so sees the
    // exact failure reason. The file stays under the host root as part.elf, where a following
    // loadElfPart("host:part.elf") finds the same bytes.
    ElfLoadFailure loadFile(const std::vector<uint8_t>& bytes) {
        writeFile(temp / "host" / "part.elf", bytes);
        return ps2_syscalls::loadElfSegments(guest.rdram(), &guest.runtime(), (temp / "host" / "part.elf").string())
            .failure;
    }

    TempDir temp;

private:
    RuntimePaths saved_;
};

// A version suffix is the first ';' followed by digits up to the end of the path. ";12" goes,
// while ";x1", a bare ";" and the ";1/b;2" in "a;1/b;2" stay. All leading slashes are dropped, so
// "///" becomes empty.
TEST(ModulePath, CleansSeparatorsVersionAndLeadingSlashes) {
    struct Case {
        const char* path;
        const char* cleaned;
    };
    const Case cases[] = {
        {"\\MODULES\\PAD.IRX;1", "MODULES/PAD.IRX"},
        {"//a/b.irx;12", "a/b.irx"},
        {"a/b.irx;x1", "a/b.irx;x1"},  // not a version suffix
        {"a;1/b;2", "a;1/b;2"},        // only the first ';' counts
        {"a.irx;", "a.irx;"},
        {"///", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ps2_syscalls::normalizeModulePath(c.path), c.cleaned) << c.path;
}

// None of the named files exist, so resolving a path doesn't require its file. A refusal is the
// empty string. "host:a/../b.elf" would stay inside the root and is refused all the same: any ".."
// part is enough. Of the memory cards only mc0 has a root here.
TEST_F(ElfPartTest, HostPathsFollowTheDeviceRootsAndRefuseClimbingAndOtherDevices) {
    std::filesystem::create_directories(temp / "disc" / "OVL");
    EXPECT_EQ(ps2_syscalls::resolveElfHostPath("cdrom0:\\OVL\\A.ELF;1"), (temp / "disc" / "OVL" / "A.ELF").string());
    EXPECT_EQ(ps2_syscalls::resolveElfHostPath("host:sub\\a.elf"), (temp / "host" / "sub" / "a.elf").string());
    EXPECT_EQ(ps2_syscalls::resolveElfHostPath("mc0:/SAVE/x.elf"), (temp / "mc0" / "SAVE" / "x.elf").string());
    for (const char* refused : {"", "host:..\\x.elf", "host:sub/../../x.elf", "host:a/../b.elf", "C:\\x.elf",
                                "rom0:ROMVER", "mc1:/x.elf"}) {
        EXPECT_EQ(ps2_syscalls::resolveElfHostPath(refused), "") << refused;
    }
}

// The folder on disk is "ovl" and the guest asks for "OVL". The answer takes the spelling found on
// disk, while A.ELF, which doesn't exist, keeps the spelling of the request.
TEST_F(ElfPartTest, AHostPathIsMatchedWithoutRegardToLetterCase) {
    std::filesystem::create_directories(temp / "disc" / "ovl");
    EXPECT_EQ(ps2_syscalls::resolveElfHostPath("cdrom0:\\OVL\\A.ELF;1"), (temp / "disc" / "ovl" / "A.ELF").string());
}

TEST_F(ElfPartTest, LoadsThePartAndWritesTheResultRecordWithTheFilesGp) {
    ElfImage image;
    image.entry = 0x00401000;
    image.segments.push_back(loadSegment(0x00401000, {1, 2, 3, 4, 5, 6, 7, 8}));
    image.segments.push_back(regInfoSegment(0x00488000));
    writeFile(temp / "host" / "OVL.ELF", image.build());
    // The stack pointer is copied into the third word of the record, so it needs a known value.
    // The four words are entry, gp, sp and 0.
    guest.ctx().gpr[kRegSp].u64[0] = 0x01FFE000;

    EXPECT_EQ(loadElfPart("host:ovl.elf"), 0);
    EXPECT_EQ(guest.read32(0x00401000), 0x04030201u);
    EXPECT_EQ(guest.read32(0x00401004), 0x08070605u);
    EXPECT_EQ(guest.read32(kRecordAddress + 0), 0x00401000u);
    EXPECT_EQ(guest.read32(kRecordAddress + 4), 0x00488000u);
    EXPECT_EQ(guest.read32(kRecordAddress + 8), 0x01FFE000u);
    EXPECT_EQ(guest.read32(kRecordAddress + 12), 0u);
}

TEST_F(ElfPartTest, WithoutARegisterInformationBlockTheRecordCarriesTheCallersGp) {
    ElfImage image;
    image.entry = 0x00402000;
    image.segments.push_back(loadSegment(0x00402000, {9, 9, 9, 9}));
    writeFile(temp / "host" / "b.elf", image.build());
    // Output is captured around the load alone, to show that the section name "ALL" prints no line
    // about a section filter.
    testing::internal::CaptureStdout();
    EXPECT_EQ(loadElfPart("host:b.elf", "ALL"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("section filter"), std::string::npos);
    EXPECT_EQ(guest.read32(kRecordAddress + 4), kCallerGp);
}

TEST_F(ElfPartTest, TheRegisterInformationSectionGivesTheGpWhenNoSegmentDoes) {
    ElfImage image;
    image.entry = 0x00402000;
    image.segments.push_back(loadSegment(0x00402000, {9, 9, 9, 9}));
    std::vector<uint8_t> bytes = image.build();
    // The block and the section table are appended by hand behind the finished image. Each offset
    // is taken from the current size before the vector grows, so it marks where the new part
    // begins.
    const uint32_t block = uint32_t(bytes.size());
    bytes.resize(block + 24, 0);
    putLe32(bytes, block + 20, 0x00499990);
    const uint32_t sections = uint32_t(bytes.size());
    bytes.resize(sections + 2 * 40, 0);  // a null section, then the register information
    // Section headers are 40 bytes each, so "+ 40" skips the null one. Within a header the type is
    // at 4, the file offset at 16 and the size at 20.
    putLe32(bytes, sections + 40 + 4, 0x70000006);
    putLe32(bytes, sections + 40 + 16, block);
    putLe32(bytes, sections + 40 + 20, 24);
    // The ELF header holds the offset of the section table at 32 and the number of sections at 48.
    // Both must be set, or the appended table can't be found.
    putLe32(bytes, 32, sections);
    bytes[48] = 2;
    writeFile(temp / "host" / "s.elf", bytes);
    EXPECT_EQ(loadElfPart("host:s.elf"), 0);
    EXPECT_EQ(guest.read32(kRecordAddress + 4), 0x00499990u);
}

TEST_F(ElfPartTest, ASectionNameFiltersNothingAndReadsOnlyTheFirst252PathCharacters) {
    // 5 + 247 = 252 characters name the file; the 48 after them are not read.
    const std::string name(247, 'p');
    ElfImage image;
    image.segments.push_back(loadSegment(0x00403000, {0xAB, 0xCD, 0, 0}));
    writeFile(temp / "host" / name, image.build());
    // The guest string is 5 + 247 + 48 = 300 characters long. Reading even one 'q' would name a
    // file that doesn't exist, so answer 0 proves the cut at 252. The section name "code" doesn't
    // stop the load either.
    EXPECT_EQ(loadElfPart("host:" + name + std::string(48, 'q'), "code"), 0);
    EXPECT_EQ(guest.read32(0x00403000), 0xCDABu);
}

TEST_F(ElfPartTest, ASegmentIsZeroedFromItsFileSizeToItsMemorySize) {
    // The 0xAA fill reaches 0x100 bytes past the segment's memory size. It shows both that bytes
    // 0x100 to 0x3FF are really zeroed and that zeroing stops at 0x400.
    std::memset(guest.rdram() + 0x00404000, 0xAA, 0x500);
    ElfImage image;
    // Address 0x80404000 must land at 0x00404000 in RDRAM: the upper address bits are dropped.
    image.segments.push_back(loadSegment(0x80404000, std::vector<uint8_t>(0x100, 0x11), 0x400));
    EXPECT_EQ(loadFile(image.build()), ElfLoadFailure::None);
    EXPECT_EQ(guest.rdram()[0x00404000 + 0xFF], 0x11);
    for (uint32_t i = 0x100; i < 0x400; ++i) ASSERT_EQ(guest.rdram()[0x00404000 + i], 0) << i;
    EXPECT_EQ(guest.rdram()[0x00404000 + 0x400], 0xAA);
}

TEST_F(ElfPartTest, ScratchpadSegmentsLoadIntoTheScratchpadUpToItsEnd) {
    uint8_t* scratchpad = guest.runtime().memory.getScratchpad();
    ElfImage fits;
    // 0x3000 + 0x1000 = 0x4000, exactly the end of the 16 KB scratchpad, so this is the largest
    // segment that fits at this address.
    fits.segments.push_back(loadSegment(0x70003000, {0x5A, 0x5B}, 0x1000));
    EXPECT_EQ(loadFile(fits.build()), ElfLoadFailure::None);
    EXPECT_EQ(scratchpad[0x3000], 0x5A);
    EXPECT_EQ(scratchpad[0x3001], 0x5B);

    // The 0xF000xxxx form is the scratchpad too, not low RDRAM.
    std::memset(guest.rdram(), 0xEE, 0x20);
    ElfImage upper;
    upper.segments.push_back(loadSegment(0xF0000010, {0x77}));
    EXPECT_EQ(loadFile(upper.build()), ElfLoadFailure::None);
    EXPECT_EQ(scratchpad[0x10], 0x77);
    EXPECT_EQ(guest.rdram()[0x10], 0xEE);
}

// Type 2 is an executable file, the only type that the tests here load with success. Type 3 serves
// as a refused one.
std::vector<uint8_t> elfBytes(const std::vector<ElfSegment>& segments, uint16_t type = 2) {
    ElfImage image;
    image.type = type;
    image.segments = segments;
    return image.build();
}

// Each file starts as a loadable one and gets a single defect, so the reason reported can't come
// from another check.
TEST_F(ElfPartTest, EachBadFileEndsTheLoadWithItsReason) {
    std::vector<uint8_t> headerless = elfBytes({loadSegment(0x00405000, {1})});
    // A 32-bit ELF header takes 52 bytes, so 40 cut it short.
    headerless.resize(40);
    std::vector<uint8_t> noProgramHeaders = elfBytes({loadSegment(0x00405000, {1})});
    // Offset 28 of the header says where the program headers start; 0x10000 lies far behind the
    // end of this small file.
    putLe32(noProgramHeaders, 28, 0x10000);
    std::vector<uint8_t> shortPayload = elfBytes({loadSegment(0x00405000, std::vector<uint8_t>(64, 1))});
    // One byte less leaves 63 of the 64 payload bytes that the program header promises.
    shortPayload.resize(shortPayload.size() - 1);
    std::vector<uint8_t> notMips = elfBytes({loadSegment(0x00405000, {1})});
    // The low byte of the machine field, which is 8 for MIPS.
    notMips[18] = 3;

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        ElfLoadFailure failure;
        const char* text;
    };
    // The range cases miss by one byte: 0x3000 + 0x1001 = 0x4001 in the scratchpad, and 0x01FFFF00
    // + 0x101 = 0x02000001 in RDRAM. The sizes count in memory, not in the file, as both segments
    // carry one byte of data.
    const std::vector<Case> cases = {
        {"short header", headerless, ElfLoadFailure::Header, "failed to read ELF header"},
        {"type 3", elfBytes({loadSegment(0x00405000, {1})}, 3), ElfLoadFailure::NotMipsExecutable,
         "not a MIPS executable ELF"},
        {"machine 3", notMips, ElfLoadFailure::NotMipsExecutable, "not a MIPS executable ELF"},
        {"program headers past the end", noProgramHeaders, ElfLoadFailure::ProgramHeaders,
         "failed to read ELF program headers"},
        {"file size above memory size", elfBytes({loadSegment(0x00405000, std::vector<uint8_t>(0x100, 1), 0x80)}),
         ElfLoadFailure::FileSizeAboveMemorySize, "ELF segment filesz > memsz"},
        {"scratchpad overrun", elfBytes({loadSegment(0x70003000, {1}, 0x1001)}), ElfLoadFailure::ScratchpadRange,
         "ELF scratchpad segment out of range"},
        {"payload past the end of the file", shortPayload, ElfLoadFailure::Payload,
         "failed to read ELF segment payload"},
        {"RDRAM overrun", elfBytes({loadSegment(0x01FFFF00, {1}, 0x101)}), ElfLoadFailure::RdramRange,
         "ELF RDRAM segment out of range"},
        {"above 32 MB", elfBytes({loadSegment(0x10000000, {1})}), ElfLoadFailure::RdramRange,
         "ELF RDRAM segment out of range"},
        {"only an empty segment", elfBytes({loadSegment(0x00405000, {}, 0)}), ElfLoadFailure::NoLoadableSegments,
         "ELF has no loadable segments"},
    };
    for (const Case& c : cases) {
        // Must run before the loadElfPart call below, which reads the part.elf written here.
        EXPECT_EQ(loadFile(c.bytes), c.failure) << c.what;
        EXPECT_STREQ(ps2_syscalls::elfLoadFailureText(c.failure), c.text) << c.what;
        // The call answers -1 for every one of them.
        EXPECT_EQ(loadElfPart("host:part.elf"), -1) << c.what;
    }
    EXPECT_EQ(ps2_syscalls::loadElfSegments(guest.rdram(), &guest.runtime(), (temp / "none.elf").string()).failure,
              ElfLoadFailure::Open);
    EXPECT_STREQ(ps2_syscalls::elfLoadFailureText(ElfLoadFailure::Open), "failed to open ELF");
}

// Segments are loaded one after another and nothing is rolled back. The second runs to 0x01FFFFF0
// + 0x20 = 0x02000010, past the end of RDRAM, after the first is already in place. Callers can't
// take a failure to mean that guest memory is unchanged.
TEST_F(ElfPartTest, SegmentsBeforeAFailureStayLoaded) {
    const std::vector<uint8_t> bytes =
        elfBytes({loadSegment(0x00406000, {0x42}), loadSegment(0x01FFFFF0, {1}, 0x20)});
    EXPECT_EQ(loadFile(bytes), ElfLoadFailure::RdramRange);
    EXPECT_EQ(guest.rdram()[0x00406000], 0x42);
}

TEST_F(ElfPartTest, RefusedPathsAndRecordsAnswerMinusOne) {
    ElfImage image;
    image.segments.push_back(loadSegment(0x00407000, {0x31}));
    writeFile(temp / "host" / "c.elf", image.build());
    // The capture spans only the two refused paths and ends before the record case, whose output
    // isn't checked.
    testing::internal::CaptureStderr();
    EXPECT_EQ(loadElfPart("host:..\\c.elf"), -1);
    EXPECT_EQ(loadElfPart("C:\\c.elf"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // no line for a refused path
    // A record that would run past the end of RDRAM is not written; the segments stay.
    EXPECT_EQ(loadElfPart("host:c.elf", nullptr, 0x01FFFFF8), -1);
    // The record is 16 bytes, so at 0x01FFFFF8 it would end at 0x02000008. The byte found here
    // shows that the record is dealt with after the segments are loaded.
    EXPECT_EQ(guest.rdram()[0x00407000], 0x31);
    // sceSifLoadElf takes the record in a1.
    putString(kPathAddress, "host:c.elf");
    guest.ctx().gpr[kRegA0].u64[0] = kPathAddress;
    // A record address of 0 doesn't make the call fail.
    guest.ctx().gpr[kRegA1].u64[0] = 0;
    ps2_syscalls::sceSifLoadElf(guest.rdram(), &guest.ctx(), &guest.runtime());
    EXPECT_EQ(guest.ctx().gpr[kRegV0].s64[0], 0);
}

}  // namespace
}  // namespace vektest

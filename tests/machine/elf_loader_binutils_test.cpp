// Loads a real executable made by the MIPS cross binutils and checks it
// against what readelf reports about it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/ps2_runtime.h"
#include "runtime/runtime_paths.h"
#include "tests/support/temp_dir.h"

namespace {

// The word in .data gives the image known bytes to find, and .bss makes a segment whose memory
// size exceeds its file size. With noreorder the assembler leaves the nop in the delay slot of jr.
const char* const kSource = R"(
        .set noreorder
        .text
        .globl __start
__start:
        lui   $t0, %hi(value)
        lw    $t1, %lo(value)($t0)
        jr    $ra
        nop
        .data
value:  .word 0x12345678
        .bss
buffer: .space 0x200
)";

struct LoadSegment {
    uint32_t offset, vaddr, fileSize, memorySize;
    bool executable;
};

// The shell's own "command -v" exits with 0 only when it finds the name, so nothing of the tool
// itself is run.
bool hasTool(const char* name) {
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Gives back standard output only. If the pipe can't be opened the result is empty, and the exit
// status is not looked at, so the caller has to check the text.
std::string capture(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof(buffer), pipe)) out += buffer;
        pclose(pipe);
    }
    return out;
}

}  // namespace

TEST(ElfLoaderBinutils, LoadsWhatReadelfReports) {
    for (const char* tool : {"mipsel-linux-gnu-as", "mipsel-linux-gnu-ld", "mipsel-linux-gnu-readelf"}) {
        if (!hasTool(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    vektest::TempDir dir;
    const std::string source = dir.write("fixture.s", kSource).string();
    const std::string object = (dir / "fixture.o").string();
    const std::string elf = (dir / "FIXTURE.ELF").string();
    ASSERT_TRUE(run("mipsel-linux-gnu-as -march=r5900 -o '" + object + "' '" + source + "'"));
    // These addresses are what the checks below rely on: __start opens .text, so the entry is
    // 0x100000, and the data word is at 0x110000.
    ASSERT_TRUE(run("mipsel-linux-gnu-ld -Ttext=0x100000 -Tdata=0x110000 -z max-page-size=0x1000 -e __start -o '" +
                    elf + "' '" + object + "'"));

    uint32_t entry = 0;
    std::vector<LoadSegment> loads;
    const std::string report = capture("mipsel-linux-gnu-readelf -hlW '" + elf + "'");
    size_t lineStart = 0;
    while (lineStart < report.size()) {
        // On a last line without a newline find gives npos, which min cuts to the report's size;
        // lineStart then passes the end and the loop stops.
        const size_t lineEnd = std::min(report.find('\n', lineStart), report.size());
        const std::string line = report.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        LoadSegment s{};
        char flags[16] = {};
        if (std::sscanf(line.c_str(), " Entry point address: 0x%x", &entry) == 1) continue;
        // The physical address is matched but not stored, so five conversions count as success.
        // The flags may contain blanks, as in "R E", hence the character set, whose limit of 15
        // leaves room for the terminator.
        if (std::sscanf(line.c_str(), " LOAD 0x%x 0x%x 0x%*x 0x%x 0x%x %15[RWE ]", &s.offset, &s.vaddr,
                        &s.fileSize, &s.memorySize, flags) == 5) {
            s.executable = std::string(flags).find('E') != std::string::npos;
            loads.push_back(s);
        }
    }
    ASSERT_EQ(entry, 0x100000u) << report;
    ASSERT_GE(loads.size(), 2u) << report;

    std::ifstream in(elf, std::ios::binary);
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    // loadELF changes the process-wide paths. They are put back before the result is asserted, so
    // that a failed load can't leave them changed for later tests.
    const RuntimePaths savedPaths = RuntimePaths::get();
    PS2Runtime runtime;
    ASSERT_TRUE(runtime.memory.initialize(0x2000000));
    testing::internal::CaptureStdout();
    const bool loaded = runtime.loadELF(elf);
    testing::internal::GetCapturedStdout();
    RuntimePaths::set(savedPaths);
    ASSERT_TRUE(loaded);

    EXPECT_EQ(runtime.mainContext.pc, entry);
    const uint8_t* rdram = runtime.memory.getRDRAM();
    // The end of the image is never taken as lower than 0x100000.
    uint32_t imageEnd = 0x100000;
    bool sawBss = false;
    for (const LoadSegment& s : loads) {
        SCOPED_TRACE(s.vaddr);
        ASSERT_LE(uint64_t(s.offset) + s.fileSize, file.size());
        EXPECT_TRUE(std::equal(file.begin() + s.offset, file.begin() + s.offset + s.fileSize, rdram + s.vaddr));
        EXPECT_TRUE(std::all_of(rdram + s.vaddr + s.fileSize, rdram + s.vaddr + s.memorySize,
                                [](uint8_t b) { return b == 0; }));
        sawBss = sawBss || s.memorySize > s.fileSize;
        // A segment counts as code only if it is executable and has bytes in the file.
        EXPECT_EQ(runtime.memory.isCodeAddress(s.vaddr), s.executable && s.fileSize > 0);
        imageEnd = std::max(imageEnd, s.vaddr + s.memorySize);
    }
    EXPECT_TRUE(sawBss) << report;
    EXPECT_EQ(rdram[0x110000], 0x78);  // the data word, little-endian
    // The heap starts 0x1000 bytes past the image, rounded up to 16: an end of 0x110204 would give
    // 0x111210.
    EXPECT_EQ(runtime.heap.state().base, (imageEnd + 0x100F) & ~0xFu);
}

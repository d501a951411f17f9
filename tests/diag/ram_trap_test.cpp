// The RAM write trap in a child copy of this test program: writes that
// change the watched word are reported with the writer's stack, other words
// of the page and unchanged writes are not, and the program goes on.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "diag/ram_trap.h"
#include "platform/crash_signals.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_files.h"

namespace {

__attribute__((noinline)) void writeWord(volatile uint32_t* word, uint32_t value) { *word = value; }

TEST(RamTrap, SettingsAndTheRangeOfGuestRam) {
    EXPECT_EQ(RamTrap::parseSetting("1234,5")->offset, 0x1234u);
    EXPECT_EQ(RamTrap::parseSetting("1234,5")->delaySeconds, 5);
    EXPECT_EQ(RamTrap::parseSetting("4bd860")->delaySeconds, 20);
    EXPECT_EQ(RamTrap::parseSetting("")->offset, 0u);
    EXPECT_TRUE(RamTrap::parseSetting("1fffffc").has_value());
    EXPECT_FALSE(RamTrap::parseSetting("1fffffd").has_value());
    EXPECT_FALSE(RamTrap::parseSetting("ffffffff,1").has_value());
}

TEST(RamTrap, ReportsTheWriterOfEachChange) {
    vektest::TempDir dir;
    const std::string outPath = (dir / "out.txt").string();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::freopen(outPath.c_str(), "w", stdout);
        std::vector<uint8_t> ram(3 * 4096 + 64, 0);
        uint8_t* rdram = ram.data();
        const uint32_t offset = uint32_t(4096 - reinterpret_cast<uintptr_t>(rdram) % 4096) + 4096 + 16;
        RamTrap::arm(rdram, offset);
        auto* word = reinterpret_cast<volatile uint32_t*>(rdram + offset);
        writeWord(word, 5);
        writeWord(word + 1, 9);  // another word of the page: silent
        writeWord(word, 5);      // no change: silent
        writeWord(word, 0x77);
        std::printf("end %x %x\n", *word, word[1]);
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    const std::string out = vektest::readFile(outPath);
    vektest::positionOf(out, "[trappola] armata su RAM+0x");
    const size_t first = vektest::positionOf(out, "[trappola] 0x0 -> 0x5, thread ");
    const size_t second = vektest::positionOf(out, "[trappola] 0x5 -> 0x77, thread ");
    EXPECT_LT(first, second);
    EXPECT_EQ(out.find("-> 0x9"), std::string::npos);
    vektest::positionOf(out, "end 77 9\n");
    // The instruction after the write lies in writeWord.
    const platform::CodeLocation writer = platform::locateCode(uint64_t(reinterpret_cast<uintptr_t>(&writeWord)));
    const size_t rip = out.find("rip=+0x", first);
    ASSERT_NE(rip, std::string::npos);
    const uint64_t offset = std::stoull(out.substr(rip + 7), nullptr, 16);
    EXPECT_GE(offset, writer.offset);
    EXPECT_LT(offset, writer.offset + 512);  // the function is longer in an instrumented build
    vektest::positionOf(out.substr(rip), " pila: +0x");
}

}  // namespace

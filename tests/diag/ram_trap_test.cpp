// The RAM write trap in a child copy of this test program: writes that
// change the watched word are reported with the writer's stack, other words
// of the page and unchanged writes are not, and the program goes on.

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cdvd/cd_sector_source_image.h"
#include "cdvd/open_guest_file.h"
#include "diag/ram_trap.h"
#include "platform/crash_signals.h"
#include "tests/support/child_process.h"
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
    // Each part is a number as a whole, or missing.
    EXPECT_EQ(RamTrap::parseSetting(",7")->offset, 0u);
    EXPECT_EQ(RamTrap::parseSetting(",7")->delaySeconds, 7);
    EXPECT_EQ(RamTrap::parseSetting("0x100,")->delaySeconds, 20);
    for (const char* bad : {"zz", "100zz,5", "100,5s", "100,-1"}) {
        const char* refusal = nullptr;
        EXPECT_FALSE(RamTrap::parseSetting(bad, &refusal).has_value()) << bad;
        EXPECT_STREQ(refusal, "not a hexadecimal offset, a comma and whole seconds") << bad;
    }
}

TEST(RamTrap, ReportsTheWriterOfEachChange) {
    vektest::TempDir dir;
    const std::string outPath = (dir / "out.txt").string();
    const vektest::ChildEnd end = vektest::runChild([&] {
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
    }, 60);
    ASSERT_TRUE(end.ended && WIFEXITED(end.status)) << end.status;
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

// The console's lock is held by a thread that waits for the writer: a
// report that took the lock would never end.
TEST(RamTrap, AReportDoesNotWaitForTheConsolesLock) {
    vektest::TempDir dir;
    const std::string outPath = (dir / "out.txt").string();
    const vektest::ChildEnd end = vektest::runChild([&] {
        std::freopen(outPath.c_str(), "w", stdout);
        std::vector<uint8_t> ram(3 * 4096, 0);
        const uint32_t offset = uint32_t(4096 - reinterpret_cast<uintptr_t>(ram.data()) % 4096) + 64;
        RamTrap::arm(ram.data(), offset);
        flockfile(stdout);
        std::thread(writeWord, reinterpret_cast<volatile uint32_t*>(ram.data() + offset), 5u).join();
        funlockfile(stdout);
        std::printf("end\n");
        std::fflush(stdout);
    }, 30);
    ASSERT_TRUE(end.ended) << "the report waited for the console's lock";
    ASSERT_TRUE(WIFEXITED(end.status)) << end.status;
    const std::string out = vektest::readFile(outPath);
    EXPECT_LT(vektest::positionOf(out, "[trappola] 0x0 -> 0x5, thread "), vektest::positionOf(out, "end\n"));
}

// The bytes of a test file: a pattern that differs from file to file.
std::vector<uint8_t> patterned(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + seed + (i >> 8));
    return bytes;
}

uint32_t wordAt(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// The disc image and host file readers load straight into guest memory; the
// kernel's write into the protected page failed, and the load came out short.
TEST(RamTrap, ReadsFromHostFilesIntoTheWatchedPageLandWholeAndAreReported) {
    constexpr size_t kRam = 0x240000;
    constexpr uint32_t kWatched = 0x220000;
    const std::vector<uint8_t> image = patterned(262'144, 3);  // read into RAM+0x200000
    const std::vector<uint8_t> other = patterned(0x20000, 91);  // read into RAM+0x218000
    vektest::TempDir dir;
    const std::string imagePath = dir.write("image.bin", std::string(image.begin(), image.end())).string();
    const std::string otherPath = dir.write("other.bin", std::string(other.begin(), other.end())).string();
    const std::string outPath = (dir / "out.txt").string();
    const vektest::ChildEnd end = vektest::runChild([&] {
        std::freopen(outPath.c_str(), "w", stdout);
        void* mapped = mmap(nullptr, kRam, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) _exit(2);
        auto* rdram = static_cast<uint8_t*>(mapped);
        RamTrap::arm(rdram, kWatched);
        ps2_stubs::CdDiscImage disc;
        const bool discRead = disc.read(imagePath, 0, rdram + 0x200000, image.size());
        std::printf("disc %d same %d\n", discRead ? 1 : 0,
                    std::memcmp(rdram + 0x200000, image.data(), image.size()) == 0);
        HostOpenFile file(std::fopen(otherPath.c_str(), "rb"));
        const int64_t got = file.read(rdram + 0x218000, other.size());
        std::printf("file %lld same %d\n", (long long)got,
                    std::memcmp(rdram + 0x218000, other.data(), other.size()) == 0);
        std::fflush(stdout);
    }, 60);
    ASSERT_TRUE(end.ended && WIFEXITED(end.status)) << end.status;
    const std::string out = vektest::readFile(outPath);
    char first[64], second[64];
    const uint32_t fromDisc = wordAt(image, kWatched - 0x200000);
    const uint32_t fromFile = wordAt(other, kWatched - 0x218000);
    std::snprintf(first, sizeof first, "[trappola] 0x0 -> 0x%x, thread ", fromDisc);
    std::snprintf(second, sizeof second, "[trappola] 0x%x -> 0x%x, thread ", fromDisc, fromFile);
    // Each load is whole, and its change of the word is reported as it lands.
    const size_t discReport = vektest::positionOf(out, first);
    const size_t discDone = vektest::positionOf(out, "disc 1 same 1\n");
    const size_t fileReport = vektest::positionOf(out, second);
    const size_t fileDone = vektest::positionOf(out, "file 131072 same 1\n");
    EXPECT_LT(discReport, discDone);
    EXPECT_LT(discDone, fileReport);
    EXPECT_LT(fileReport, fileDone);
}

}  // namespace

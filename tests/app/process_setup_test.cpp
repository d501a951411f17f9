/*
 * Calls the start-up helpers directly, without running a game: the disc serial, the check of a
 * disc image, the choice of the RPC pool's address and the time limit. The serial tests work on
 * the process environment, so their fixture removes the variable after each one. The others pass
 * in plain values or files from a temporary folder and compare what comes back.
 */
#include "app/process_setup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "app/guest_layout.h"
#include "app/time_limit.h"
#include "tests/support/temp_dir.h"

namespace {

class DiscSerial : public ::testing::Test {
protected:
    void TearDown() override { unsetenv("VEKGS_SERIAL"); }
    std::string announce() {
        testing::internal::CaptureStdout();
        announceDiscSerial();
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(DiscSerial, IsSetWhenUnsetOrEmpty) {
    unsetenv("VEKGS_SERIAL");
    EXPECT_EQ(announce(), "[vek] disc SLUS-28514\n");
    EXPECT_STREQ(std::getenv("VEKGS_SERIAL"), "SLUS-28514");
    setenv("VEKGS_SERIAL", "", 1);
    announce();
    EXPECT_STREQ(std::getenv("VEKGS_SERIAL"), "SLUS-28514");
}

TEST_F(DiscSerial, AnotherSerialIsKeptButTheLineShowsTheBuiltInOne) {
    setenv("VEKGS_SERIAL", "SLES-12345", 1);
    EXPECT_EQ(announce(), "[vek] disc SLUS-28514\n");
    EXPECT_STREQ(std::getenv("VEKGS_SERIAL"), "SLES-12345");
}

TEST(DiscImage, OnlyAnOpenableIso9660ImageHasNoProblem) {
    const vektest::TempDir dir;
    const auto write = [&](const char* name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    };
    const std::string head(16 * 2048, '\0');
    // The literals are split after \x01 because a hex escape takes in every hex digit that
    // follows, and C and D are hex digits. The 16 * 2048 zero bytes before them put the descriptor
    // at offset 32768.
    EXPECT_EQ(discImageProblem(write("good.iso", head + "\x01" "CD001\x01")), "");
    EXPECT_EQ(discImageProblem(write("short.iso", head + "\x01" "CD0")),
              "not an ISO 9660 image (no volume descriptor at sector 16)");
    EXPECT_EQ(discImageProblem(write("other.iso", head + "\x01" "XX001")),
              "not an ISO 9660 image (no volume descriptor at sector 16)");
    EXPECT_EQ(discImageProblem((dir / "none.iso").string()), "cannot be opened (No such file or directory)");
    EXPECT_EQ(discImageProblem(dir.path().string()), "cannot be opened (it is a folder)");
}

TEST(RpcPool, IsUsedOnlyWhenAlignedAndInRange) {
    // A refused value falls back to 0xF8000. 8000 lies below the lowest address, 0x10000; 1FF8010
    // is aligned but 16 bytes above the highest; 20000zz shows that a good start does not save a
    // value with text after it.
    const std::pair<const char*, uint32_t> cases[] = {
        {nullptr, 0xF8000},   {"F8001", 0xF8000},   {"8000", 0xF8000},     {"1FF8000", 0x1FF8000},
        {"1FF8010", 0xF8000}, {"0x10000", 0x10000}, {"20000zz", 0xF8000},  {"zz", 0xF8000},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(rpcPoolBaseFor(value), expected) << (value ? value : "(unset)");
    }
}

TEST(TimeLimit, ComesFromTheThirdArgument) {
    char program[] = "vek", game[] = "game.elf", disc[] = "";
    char sixty[] = "60", zero[] = "0", negative[] = "-5", text[] = "abc", withUnit[] = "25s";
    char* missing[] = {program, game, disc};
    EXPECT_EQ(timeLimitSeconds(3, missing), 60);
    // Leading digits count here, so 25s gives 25, while text without digits gives 0.
    const std::pair<char*, int32_t> cases[] = {{sixty, 60}, {zero, 0}, {negative, -5}, {text, 0}, {withUnit, 25}};
    for (const auto& [value, expected] : cases) {
        char* argv[] = {program, game, disc, value};
        EXPECT_EQ(timeLimitSeconds(4, argv), expected) << value;
    }
}

TEST(TimeLimit, DumpsEveryTenSecondsAndAtTheLimit) {
    auto labels = [](int32_t limit) {
        std::vector<int32_t> out;
        int32_t slept = 0;
        for (const TimeLimitStep& step : timeLimitSchedule(limit)) {
            // The sleeps must add up to each label: a limit of 25 sleeps 10, 10 and 5 seconds. A
            // limit of 20 must not dump twice at 20.
            slept += step.sleepSeconds;
            EXPECT_EQ(slept, step.label) << "limit " << limit;
            out.push_back(step.label);
        }
        return out;
    };
    EXPECT_EQ(labels(60), (std::vector<int32_t>{10, 20, 30, 40, 50, 60}));
    EXPECT_EQ(labels(25), (std::vector<int32_t>{10, 20, 25}));
    EXPECT_EQ(labels(20), (std::vector<int32_t>{10, 20}));
    EXPECT_EQ(labels(5), (std::vector<int32_t>{5}));
    EXPECT_TRUE(labels(0).empty());
    EXPECT_TRUE(labels(-5).empty());
}

}  // namespace

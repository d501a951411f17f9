// Reads from a host file into memory around a watched range: the bytes and
// counts are those of a plain fread wherever the destination lies, the file
// ends or the stream stands.

#include "platform/watched_memory_read.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

TEST(WatchedMemoryRead, GivesWhatFreadGivesAroundTheWatchedRange) {
    vektest::TempDir dir;
    std::string contents(40'000, '\0');
    for (size_t i = 0; i < contents.size(); ++i) contents[i] = char(i * 13 + (i >> 9));
    const std::string path = dir.write("file.bin", contents).string();

    std::vector<uint8_t> memory(64 * 1024);
    constexpr size_t kWatchedAt = 20'000, kWatchedBytes = 9'000;  // more than one bounce
    platform::setWatchedRange(memory.data() + kWatchedAt, kWatchedBytes);
    const struct {
        size_t at, fileOffset, length;
    } cases[] = {
        {0, 0, 10'000},       // before the range
        {30'000, 0, 30'000},  // after it
        {0, 0, 40'000},       // across all of it
        {21'000, 5, 3},       // inside it
        {19'999, 0, 2},       // one byte before it and one in it
        {28'999, 0, 2},       // its last byte and one after it
        {15'000, 30'000, 20'000},  // the file ends inside the range
        {10'000, 39'000, 20'000},  // the file ends before the range
        {25'000, 40'000, 100},     // nothing left to read
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> expected(memory.size(), 0xEE);
        std::FILE* plain = std::fopen(path.c_str(), "rb");
        ASSERT_NE(plain, nullptr);
        std::fseek(plain, long(c.fileOffset), SEEK_SET);
        const size_t plainGot = std::fread(expected.data() + c.at, 1, c.length, plain);
        const long plainEnd = std::ftell(plain);
        std::fclose(plain);

        std::fill(memory.begin(), memory.end(), 0xEE);
        std::FILE* stream = std::fopen(path.c_str(), "rb");
        ASSERT_NE(stream, nullptr);
        std::fseek(stream, long(c.fileOffset), SEEK_SET);
        EXPECT_EQ(platform::readStream(stream, memory.data() + c.at, c.length), plainGot) << c.at << " " << c.length;
        EXPECT_EQ(std::ftell(stream), plainEnd) << c.at << " " << c.length;
        std::fclose(stream);
        EXPECT_TRUE(memory == expected) << c.at << " " << c.length;
    }
    platform::setWatchedRange(nullptr, 0);
}

}  // namespace

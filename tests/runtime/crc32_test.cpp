/*
 * Compares computeFileCrc32 over small, empty and multi-chunk files with fixed values and a slow
 * reference, then checks that a failed read returns false and leaves the caller's value alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/crc32.h"
#include "tests/support/temp_dir.h"

namespace {
// Bit-at-a-time reference: reflected 0xEDB88320, initial and final inversion.
uint32_t referenceCrc32(const std::string& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data) {
        crc ^= byte;
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial goes in without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}
}  // namespace

TEST(Crc32, WholeFiles) {
    vektest::TempDir dir;
    std::string large(0x4000 * 2 + 77, '\0');  // spans three read chunks
    // The shifted term makes bytes 0x4000 apart differ by 128; i * 131 alone repeats each 256
    // bytes, so the first two chunks would be equal and a swap would go unnoticed.
    for (size_t i = 0; i < large.size(); ++i) large[i] = char(i * 131 + (i >> 7));

    const struct {
        const char* name;
        std::string contents;
        uint32_t expected;
    } cases[] = {
        {"abc", "abc", 0x352441C2u},
        {"empty", "", 0u},
        {"large", large, referenceCrc32(large)},
    };
    for (const auto& c : cases) {
        // Starts nonzero because the empty file's CRC is 0, which an untouched zero would match.
        uint32_t crc = 0xDEADBEEF;
        ASSERT_TRUE(computeFileCrc32(dir.write(c.name, c.contents).string(), crc)) << c.name;
        EXPECT_EQ(crc, c.expected) << c.name;
    }
}

TEST(Crc32, UnreadableFileLeavesTheOutputUnchanged) {
    vektest::TempDir dir;
    uint32_t crc = 0xDEADBEEF;
    EXPECT_FALSE(computeFileCrc32((dir / "missing").string(), crc));
    EXPECT_FALSE(computeFileCrc32(dir.path().string(), crc));  // a folder opens but cannot be read
    EXPECT_EQ(crc, 0xDEADBEEFu);
}

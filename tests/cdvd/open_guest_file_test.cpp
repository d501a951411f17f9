/*
 * Checks the two kinds of open file a guest can hold: one over bytes in memory, which is
 * read-only, and one over a C stream on the host. Both answer -1 for an error, and a read returns
 * a short count near the end and 0 at the end. The tests run reads, writes and seeks in sequence
 * on one object, so each expected value depends on the position left by the line before.
 */
#include "cdvd/open_guest_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

TEST(MemoryOpenFile, ReadsSeeksAndRefusesWrites) {
    MemoryOpenFile file({'a', 'b', 'c', 'd'});
    char buffer[8] = {};
    EXPECT_EQ(file.read(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_EQ(file.read(buffer, 8), 1);
    EXPECT_EQ(file.read(buffer, 8), 0);  // at the end
    EXPECT_EQ(file.write("x", 1), -1);

    // Valid positions run from 0 to the size, here 4. The later seeks start from there: end - 1
    // gives 3, then 3 - 2 gives 1.
    EXPECT_EQ(file.seek(4, kGuestSeekSet), 4);  // exactly the end
    EXPECT_EQ(file.seek(5, kGuestSeekSet), -1);
    EXPECT_EQ(file.seek(-1, kGuestSeekSet), -1);
    EXPECT_EQ(file.seek(-1, kGuestSeekEnd), 3);
    EXPECT_EQ(file.seek(-2, kGuestSeekCurrent), 1);
    EXPECT_EQ(file.seek(0, 3), -1);
    // From position 1 this sum does not fit in 64 bits, so the seek must fail without wrapping to
    // a negative position.
    EXPECT_EQ(file.seek(INT64_MAX, kGuestSeekCurrent), -1);
    EXPECT_EQ(file.seek(0, kGuestSeekCurrent), 1);  // failed seeks left it alone

    EXPECT_EQ(file.read(nullptr, 0), 0);
    EXPECT_EQ(file.read(nullptr, 1), -1);
}

class HostOpenFileTest : public ::testing::Test {
protected:
    std::string contents() const {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Must be declared before path, whose initialiser writes the file through it.
    vektest::TempDir temp;
    std::filesystem::path path = temp.write("f.bin", "0123456789");
};

TEST_F(HostOpenFileTest, NullBuffersAndOversizedOffsets) {
    HostOpenFile file(std::fopen(path.c_str(), "r+b"));
    EXPECT_EQ(file.read(nullptr, 0), 0);
    EXPECT_EQ(file.read(nullptr, 1), -1);
    EXPECT_EQ(file.write(nullptr, 1), -1);
    // The first offset is one above the signed 32-bit range and the next is one below it; both are
    // refused.
    EXPECT_EQ(file.seek(0x80000000LL, kGuestSeekSet), -1);
    EXPECT_EQ(file.seek(-0x80000001LL, kGuestSeekEnd), -1);
    EXPECT_EQ(file.seek(0, 7), -1);
    EXPECT_EQ(file.seek(-3, kGuestSeekEnd), 7);
    EXPECT_EQ(file.seek(-1, kGuestSeekSet), -1);

    HostOpenFile missing(nullptr);
    char byte;
    EXPECT_EQ(missing.read(&byte, 1), -1);
    EXPECT_EQ(missing.seek(0, kGuestSeekSet), -1);
}

// C requires a flush or a positioning call between reading and writing on one update stream. The
// test makes none, so HostOpenFile has to handle the switch. The read takes "0123", the write
// replaces "45", and the next read gives "67" and ends at 8.
TEST_F(HostOpenFileTest, WriteAfterReadLandsAtTheCurrentPosition) {
    {
        HostOpenFile file(std::fopen(path.c_str(), "r+b"));
        char buffer[4];
        ASSERT_EQ(file.read(buffer, 4), 4);
        ASSERT_EQ(file.write("AB", 2), 2);
        ASSERT_EQ(file.read(buffer, 2), 2);
        EXPECT_EQ(std::string(buffer, 2), "67");
        EXPECT_EQ(file.seek(0, kGuestSeekCurrent), 8);
    }
    EXPECT_EQ(contents(), "0123AB6789");
}

TEST_F(HostOpenFileTest, ReadOnAWriteOnlyStreamIsAnError) {
    HostOpenFile file(std::fopen(path.c_str(), "ab"));
    char buffer[4];
    EXPECT_EQ(file.read(buffer, 4), -1);
    EXPECT_EQ(file.write("x", 1), 1);  // the error indicator was cleared
}

TEST_F(HostOpenFileTest, PositionPast4GiBIsReportedWhole) {
    // Extends the file to 4 GiB + 16 bytes. A position cut to 32 bits would come back as 16.
    ASSERT_EQ(truncate(path.c_str(), 0x100000010LL), 0);
    HostOpenFile file(std::fopen(path.c_str(), "rb"));
    EXPECT_EQ(file.seek(0, kGuestSeekEnd), 0x100000010LL);
}

}  // namespace

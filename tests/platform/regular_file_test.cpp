#include "platform/regular_file.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>

namespace {

TEST(RegularFile, ReadsAWholeFileWithinItsBound) {
    vektest::TempDir dir;
    const auto file = dir.write("settings.ini", "widescreen=1\n");
    std::string why;
    const auto text = platform::readRegularFile(file.string(), 64, &why);
    ASSERT_TRUE(text.has_value()) << why;
    EXPECT_EQ(*text, "widescreen=1\n");
    EXPECT_EQ(platform::readRegularFile(file.string(), 13, &why).value_or("?"), "widescreen=1\n");
}

struct RefusedCase {
    const char* what;
    std::string path;
    std::size_t bound;
    const char* reason;
};

// A FIFO with no writer, an endless device and a folder are refused before
// any read, so none blocks the caller or eats memory; a file over its bound
// is refused too.
TEST(RegularFile, RefusesWhatIsNotARegularFileOrIsTooLarge) {
    vektest::TempDir dir;
    const auto fifo = (dir / "pipe.ini").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto large = dir.write("large.ini", std::string(65, 'x')).string();
    const RefusedCase cases[] = {
        {"fifo", fifo, 1024, "it is not a regular file"},
        {"device", "/dev/zero", 1024, "it is not a regular file"},
        {"folder", dir.path().string(), 1024, "it is a folder"},
        {"missing", (dir / "missing.ini").string(), 1024, "No such file or directory"},
        {"too large", large, 64, "it is larger than 64 bytes"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(platform::readRegularFile(c.path, c.bound, &why).has_value()) << c.what;
        EXPECT_EQ(why, c.reason) << c.what;
        EXPECT_FALSE(platform::RegularFile::open(c.path).isOpen() && std::string(c.what) != "too large") << c.what;
    }
}

// A positioned read: the bytes asked for from the offset, fewer only where
// the file ends, and -1 with errno for a descriptor that cannot be read.
TEST(RegularFile, ReadAtGivesTheBytesFromItsOffsetUpToTheFilesEnd) {
    vektest::TempDir dir;
    const platform::RegularFile file = platform::RegularFile::open(dir.write("bytes.bin", "0123456789").string());
    ASSERT_TRUE(file.isOpen());
    char bytes[8] = {};
    EXPECT_EQ(platform::readAt(file.descriptor(), bytes, 4, 3), 4);
    EXPECT_EQ(std::string(bytes, 4), "3456");
    EXPECT_EQ(platform::readAt(file.descriptor(), bytes, 8, 7), 3);
    EXPECT_EQ(std::string(bytes, 3), "789");
    EXPECT_EQ(platform::readAt(file.descriptor(), bytes, 8, 10), 0);
    errno = 0;
    EXPECT_EQ(platform::readAt(-1, bytes, 8, 0), -1);
    EXPECT_EQ(errno, EBADF);
}

}  // namespace

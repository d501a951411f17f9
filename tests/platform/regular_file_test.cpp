#include "platform/regular_file.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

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

}  // namespace

/*
 * Runs the guest's file calls against real files in temporary folders. The fixture points the
 * process-wide RuntimePaths at them, open() turns a guest path and mode into a handle, and later
 * calls take that handle in a register and move data through guest memory. Results are checked in
 * v0, in the exact text on stdout or stderr, and by reading files back on the host. A written file
 * has to be closed before it is read back, since buffered data may not have reached it.
 */
#include "stubs/guest_stdio.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "runtime/runtime_paths.h"
#include "tests/stubs/stub_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_files.h"

namespace {

using vektest::ScratchpadWithdrawn;
using vektest::StubTest;

// open() writes the path first and the mode second, 0x100 bytes on, so a path of 256 characters or
// more would run into the mode.
constexpr uint32_t kPath = 0x100000;
constexpr uint32_t kMode = 0x100100;
constexpr uint32_t kBuffer = 0x200000;
constexpr uint32_t kFormat = 0x100200;


// A guest whose host: root is a fresh temporary folder.
class GuestStdioTest : public StubTest {
protected:
    GuestStdioTest() : savedPaths_(RuntimePaths::get()) {
        RuntimePaths paths = savedPaths_;
        paths.hostRoot = root_.path();
        paths.discFilesRoot = disc_.path();
        RuntimePaths::set(paths);
    }
    // The body runs before the members are destroyed, so the old paths are back before the
    // temporary folders go away.
    ~GuestStdioTest() override { RuntimePaths::set(savedPaths_); }

    // fopen of a guest path and mode; answers v0.
    uint32_t open(const std::string& path, const std::string& mode) {
        putString(kPath, path);
        putString(kMode, mode);
        // Google Test allows one stdout capture at a time, so a test must not hold its own while
        // it calls this.
        testing::internal::CaptureStdout();
        call(ps2_stubs::fopen, kPath, kMode);
        lastLog_ = testing::internal::GetCapturedStdout();
        return static_cast<uint32_t>(v0u());
    }

    // An fopen that must answer 0, with the error line it must print.
    struct RefusedOpen {
        const char* path;
        const char* mode;
        const char* error;  // strerror's text
    };
    // Captures stderr around open(), whose own capture is of stdout, so the two do not clash.
    void expectRefused(const RefusedOpen& c) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(open(c.path, c.mode), 0u) << c.path << " " << c.mode;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("ps2_stub fopen error: Failed to open '") + c.path + "' with mode '" + c.mode +
                      "'. Error: " + c.error + "\n");
    }

    vektest::TempDir root_;
    vektest::TempDir disc_;
    RuntimePaths savedPaths_;
    std::string lastLog_;
};

TEST_F(GuestStdioTest, HandlesCountUpAndAreNotReusedAfterClose) {
    const uint32_t first = open("host0:one.txt", "w");
    ASSERT_NE(first, 0u);
    EXPECT_EQ(lastLog_, "ps2_stub fopen: path='host0:one.txt', mode='w'\n  -> handle=0x" +
                            (std::ostringstream() << std::hex << first).str() + "\n");
    call(ps2_stubs::fclose, first);
    EXPECT_EQ(v0(), 0);
    // host: and host0: name the same root, so this finds the file made above.
    const uint32_t second = open("host:one.txt", "r");
    EXPECT_EQ(second, first + 1);
    call(ps2_stubs::fclose, second);

    // The table's own numbering: from 1, skipping handles still in use.
    ps2_stubs::GuestFileHandleTable table;
    std::FILE* file = std::tmpfile();
    EXPECT_EQ(table.insert(file), 1u);
    EXPECT_EQ(table.insert(file), 2u);
    int result = -1;
    EXPECT_TRUE(table.close(2, result));
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(table.close(2, result));
    EXPECT_EQ(table.lookup(1), file);
    EXPECT_EQ(table.lookup(0), nullptr);
    EXPECT_EQ(table.insert(file), 3u);
}

TEST_F(GuestStdioTest, WriteSeekTellReadOnAHostFile) {
    const uint32_t handle = open("host0:save.txt", "w+b");
    ASSERT_NE(handle, 0u);
    putString(kBuffer, "0123456789");
    // v0 counts items, not bytes: five items of two bytes give 5, while ftell then gives 10.
    call(ps2_stubs::fwrite, kBuffer, 2, 5, handle);
    EXPECT_EQ(v0(), 5);
    call(ps2_stubs::ftell, handle);
    EXPECT_EQ(v0(), 10);
    // Whence 2 counts from the end, so -4 leaves the position at 6, and four of the 100 bytes
    // asked for remain.
    call(ps2_stubs::fseek, handle, static_cast<uint32_t>(-4), 2);
    EXPECT_EQ(v0(), 0);
    call(ps2_stubs::fread, kBuffer + 0x100, 1, 100, handle);
    EXPECT_EQ(v0(), 4);
    EXPECT_EQ(get(kBuffer + 0x100, 4), "6789");

    testing::internal::CaptureStderr();
    call(ps2_stubs::fseek, handle, 0, 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "fseek error: Invalid whence value: 3\n");
    EXPECT_EQ(v0(), -1);
    call(ps2_stubs::ftell, handle);
    EXPECT_EQ(v0(), 10);  // the position stayed

    putString(kFormat, "n=%d %s|%c|after");
    putString(kBuffer + 0x200, "str");
    // The zero passed for %c ends the output: "n=42 str|" is 9 characters, and neither the next
    // bar nor the word after it is written.
    call(ps2_stubs::fprintf, handle, kFormat, 42, kBuffer + 0x200, 0);
    EXPECT_EQ(v0(), 9);  // stops at the zero byte of %c
    guest.write32(0x300000, 7);
    guest.write32(0x300004, kBuffer + 0x200);
    guest.write32(0x300008, 'x');
    // The same format with 'x' for %c is not cut: "n=7 str|x|after" is 15 characters. The three
    // values come from the words at 0x300000.
    call(ps2_stubs::vfprintf, handle, kFormat, 0x300000);
    EXPECT_EQ(v0(), 15);
    call(ps2_stubs::fflush, handle);
    EXPECT_EQ(v0(), 0);
    call(ps2_stubs::fflush, 0);
    EXPECT_EQ(v0(), 0);
    call(ps2_stubs::fclose, handle);
    EXPECT_EQ(v0(), 0);
    EXPECT_EQ(vektest::readFile(root_ / "save.txt"), "0123456789n=42 str|n=7 str|x|after");
}

TEST_F(GuestStdioTest, ReadsAndWritesStayInsideTheBufferRegion) {
    root_.write("big.bin", std::string(64, 'q'));
    const uint32_t handle = open("host:big.bin", "rb");
    ASSERT_NE(handle, 0u);
    // 64 items wanted, 6 whole items of 3 bytes fit before the end of RDRAM.
    call(ps2_stubs::fread, 0x01FFFFEE, 3, 64, handle);
    // 0x02000000 - 0x01FFFFEE is 18 bytes, which hold 6 items of 3.
    EXPECT_EQ(v0(), 6);
    EXPECT_EQ(get(0x01FFFFEE, 18), std::string(18, 'q'));
    call(ps2_stubs::fclose, handle);

    const uint32_t out = open("host:out.bin", "wb");
    // Four bytes are left before the scratchpad ends at 0x70004000, so 4 of the 1000 items are
    // written.
    put(0x70003FFC, "abcd", 4);
    call(ps2_stubs::fwrite, 0x70003FFC, 1, 1000, out);
    EXPECT_EQ(v0(), 4);
    call(ps2_stubs::fclose, out);
    EXPECT_EQ(vektest::readFile(root_ / "out.bin"), "abcd");
}

TEST_F(GuestStdioTest, RefusedPathsAndModes) {
    // The x.txt cases must fail on the mode before a file is made, which the check for x.txt
    // further down confirms; a mode such as "we" would otherwise create it.
    const RefusedOpen cases[] = {
        {"host:../x", "w", "Permission denied"},
        {"rom0:ROMVER", "r", "Permission denied"},
        {"host:missing.txt", "r", "No such file or directory"},
        {"host:x.txt", "we", "Invalid argument"},    // close-on-exec extension
        {"host:x.txt", "r,ccs=UTF-8", "Invalid argument"},
        {"host:x.txt", "rx", "Invalid argument"},
        {"host:x.txt", "", "Invalid argument"},
    };
    for (const RefusedOpen& c : cases) expectRefused(c);
    // A climb out of the root is refused before any file is made beside it.
    const std::string escape = root_.path().filename().string() + "-escape.txt";
    testing::internal::CaptureStderr();
    EXPECT_EQ(open("host:../" + escape, "w"), 0u);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(std::filesystem::exists(root_.path().parent_path() / escape));
    EXPECT_FALSE(std::filesystem::exists(root_ / "x.txt"));

    // One of r, w or a comes first, then b and + at most once in either order. x is accepted after
    // w and must come last, so wbx passes and wxb does not.
    for (const char* mode : {"r", "w", "a", "rb", "r+", "rb+", "r+b", "w+bx", "wbx", "wx", "ab+"})
        EXPECT_TRUE(ps2_stubs::isStandardFopenMode(mode)) << mode;
    for (const char* mode : {"", "x", "rr", "r++", "rbb", "ax", "wxb", "rt", "wm", "b"})
        EXPECT_FALSE(ps2_stubs::isStandardFopenMode(mode)) << mode;
}

// The disc stays read only through stdio as through the fio calls, and a
// folder is no file to read.
TEST_F(GuestStdioTest, DiscFilesCannotBeChangedAndFoldersDoNotOpen) {
    std::filesystem::create_directories(disc_ / "DATA");
    disc_.write("DATA/FILE.BIN", "disc bytes");
    // Writing is refused for a file that exists and for one that does not, with or without a
    // device name in front. The ;1 is not part of the host file's name.
    const RefusedOpen cases[] = {
        {"cdrom0:\\DATA\\FILE.BIN;1", "w", "Read-only file system"},
        {"cdrom0:\\DATA\\FILE.BIN;1", "a", "Read-only file system"},
        {"cdrom0:\\DATA\\FILE.BIN;1", "r+", "Read-only file system"},
        {"cdrom:\\DATA\\FILE.BIN;1", "wb", "Read-only file system"},
        {"\\DATA\\FILE.BIN;1", "w+b", "Read-only file system"},
        {"cdrom0:\\DATA\\NEW.BIN;1", "w", "Read-only file system"},
        {"host:", "r", "Is a directory"},
        {"cdrom0:\\DATA", "r", "Is a directory"},
    };
    for (const RefusedOpen& c : cases) expectRefused(c);
    // An open with w that got through would have emptied the file at once, so its contents are
    // checked as well as the error.
    EXPECT_EQ(vektest::readFile(disc_ / "DATA" / "FILE.BIN"), "disc bytes");
    EXPECT_FALSE(std::filesystem::exists(disc_ / "DATA" / "NEW.BIN"));
    // Reading the disc still works.
    const uint32_t handle = open("cdrom0:\\DATA\\FILE.BIN;1", "rb");
    ASSERT_NE(handle, 0u);
    call(ps2_stubs::fclose, handle);
}

// A position past 2 GiB does not fit the guest's answer.
TEST_F(GuestStdioTest, TellPastTwoGigabytesAnswersMinusOne) {
    const uint32_t handle = open("host0:sparse.bin", "w+b");
    ASSERT_NE(handle, 0u);
    // Seeking past the end succeeds and writes nothing, so the large position costs no file data.
    call(ps2_stubs::fseek, handle, 0x7FFFFFFF, 0);
    EXPECT_EQ(v0(), 0);
    call(ps2_stubs::ftell, handle);
    EXPECT_EQ(v0(), 0x7FFFFFFF);
    // Sixteen past the largest signed 32-bit value is 0x8000000F, which would read as negative in
    // the guest, so ftell answers -1 with a warning.
    call(ps2_stubs::fseek, handle, 16, 1);
    EXPECT_EQ(v0(), 0);
    testing::internal::CaptureStderr();
    call(ps2_stubs::ftell, handle);
    EXPECT_EQ(v0(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ftell warning: Position exceeds 32-bit for handle 0x" +
                  (std::ostringstream() << std::hex << handle).str() + "\n");
    call(ps2_stubs::fclose, handle);
}

TEST_F(GuestStdioTest, UnknownHandlesAndBadArgumentsPrintTheirLines) {
    putString(kFormat, "x");
    // fread, fwrite and fopen answer 0 on failure, the others -1. Closing handle 0 is no error: it
    // prints nothing and answers 0.
    const struct {
        GuestFunction handler;
        std::vector<uint32_t> args;
        const char* line;
        int64_t result;
    } cases[] = {
        {ps2_stubs::fclose, {0x999}, "ps2_stub fclose error: Invalid file handle 0x999\n", -1},
        {ps2_stubs::fclose, {0}, "", 0},
        {ps2_stubs::fseek, {0x999, 0, 0}, "fseek error: Invalid file handle 0x999\n", -1},
        {ps2_stubs::ftell, {0xabc}, "ftell error: Invalid file handle 0xabc\n", -1},
        {ps2_stubs::fflush, {0xabc}, "fflush error: Invalid file handle 0xabc\n", -1},
        {ps2_stubs::fread, {kBuffer, 1, 0, 0x999},
         "fread error: Invalid arguments. Ptr: 0x200000 (host ptr valid: 1), Handle: 0x999 (file valid: 0), Size: 1, "
         "Count: 0\n",
         0},
        {ps2_stubs::fwrite, {0x70000000, 4, 2, 0},
         "fwrite error: Invalid arguments. Ptr: 0x70000000 (host ptr valid: 0), Handle: 0x0 (file valid: 0), Size: 4, "
         "Count: 2\n",
         0},
        {ps2_stubs::fprintf, {0x999, kFormat},
         "fprintf error: Invalid file handle or format address. Handle: 0x999 (file valid: 0), Format: 0x100200\n", -1},
        {ps2_stubs::vfprintf, {0x999, 0, 0},
         "vfprintf error: Invalid file handle or format address. Handle: 0x999 (file valid: 0), Format: 0x0\n", -1},
        {ps2_stubs::puts, {0x70000000}, "puts error: Invalid address provided: 0x70000000\n", -1},
        {ps2_stubs::fopen, {0x70000000, kMode},
         "fopen error: Invalid address provided for path or mode. Path: 0x70000000 (host ptr valid: 0), Mode: "
         "0x100100 (host ptr valid: 1)\n",
         0},
    };
    // From here to the end of the test, scratchpad addresses have no host memory behind them; the
    // cases that print "host ptr valid: 0" for 0x70000000 depend on it.
    ScratchpadWithdrawn withdrawn;
    for (const auto& c : cases) {
        for (size_t i = 0; i < c.args.size(); ++i) ctx().gpr[kRegA0 + i].u64[0] = c.args[i];
        // Neither 0 nor -1, so a handler that left v0 unset would be caught.
        ctx().setV0(0x55);
        testing::internal::CaptureStderr();
        c.handler(rdram(), &ctx(), &guest.runtime());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(v0(), c.result) << c.line;
    }
}

TEST_F(GuestStdioTest, PutsWritesTheStringAndALineEnd) {
    putString(0x100000, "hello guest");
    testing::internal::CaptureStdout();
    // 0x80100000 reaches the same memory as 0x100000, where the text was put.
    call(ps2_stubs::puts, 0x80100000);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "hello guest\n");
    EXPECT_EQ(v0(), 0);
    // An unterminated string at the end of RDRAM stops there.
    put(0x01FFFFFD, "end", 3);
    testing::internal::CaptureStdout();
    // The three characters fill the last bytes before 0x02000000, leaving no room for a
    // terminator.
    call(ps2_stubs::puts, 0x01FFFFFD);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "end\n");
}

}  // namespace

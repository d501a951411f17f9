/*
 * Checks the memory card's file calls from open to close, through the handlers and against the
 * host files behind them. A test opens a path with mode bits, uses the returned descriptor for
 * reads, writes and seeks, then compares both the result codes and the bytes on the host.
 * Descriptors and their numbering are state shared by the calls within a test, so the expected
 * numbers depend on how many opens succeeded before. The mode table is tested apart from the
 * handlers, because it decides whether a host file is kept, emptied or created.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cdvd/memory_card.h"
#include "cdvd/memory_card_directory.h"
#include "tests/cdvd/memory_card_fixture.h"

namespace fs = std::filesystem;
using namespace ps2_stubs;

namespace {

using MemoryCardFiles = vektest::MemoryCardTest;

// Mode bits, combined with OR in the mode argument of an open.
constexpr uint32_t kRead = 0x0001;
constexpr uint32_t kWrite = 0x0002;
constexpr uint32_t kAppend = 0x0100;
constexpr uint32_t kCreate = 0x0200;
constexpr uint32_t kTruncate = 0x0400;
constexpr uint32_t kDirTable = 0x000B0000;

TEST_F(MemoryCardFiles, SaveRoundTripThroughTheHandlers) {
    // 8 + 600 + 4 = 612 bytes. The explicit length keeps the NUL inside the last piece, so a copy
    // that stopped at a NUL would lose the end.
    const std::string save = std::string("KESTRAVA") + std::string(600, '\x5A') + std::string("\0end", 4);

    EXPECT_EQ(mkdir("/BESAVE00"), 0);
    const int32_t fd = open("/BESAVE00/save.dat", kCreate | kWrite);
    ASSERT_EQ(fd, 1);
    EXPECT_EQ(write(fd, save.substr(0, 100)), 100);
    // Each write is on the host file before the call answers.
    EXPECT_EQ(hostFile(card(0) / "BESAVE00" / "save.dat"), save.substr(0, 100));
    EXPECT_EQ(write(fd, save.substr(100)), static_cast<int32_t>(save.size() - 100));
    EXPECT_EQ(mc(sceMcFlush, kMcCmdFlush, {static_cast<uint32_t>(fd)}), 0);
    EXPECT_EQ(close(fd), 0);
    EXPECT_EQ(hostFile(card(0) / "BESAVE00" / "save.dat"), save);

    const int32_t again = open("mc0:/BESAVE00/save.dat", kRead);
    ASSERT_EQ(again, 2);
    std::string back;
    EXPECT_EQ(read(again, 4096, &back), static_cast<int32_t>(save.size()));
    EXPECT_EQ(back, save);
    EXPECT_EQ(close(again), 0);

    const int32_t count = mc(sceMcGetDir, kMcCmdGetDir, {0, 0, str("/BESAVE00/*"), 0, 16, kDirTable});
    // The two dot entries come first, which puts save.dat at index 2.
    ASSERT_EQ(count, 3);
    const uint8_t* entry = guest.rdram() + kDirTable + 2 * kMcDirEntrySize;
    EXPECT_STREQ(reinterpret_cast<const char*>(entry + 32), "save.dat");
    uint32_t size;
    std::memcpy(&size, entry + 16, sizeof(size));
    EXPECT_EQ(size, save.size());
}

TEST(MemoryCardOpenModes, ModeTable) {
    struct Case {
        uint32_t mode;
        bool exists;
        const char* open;
    };
    // The strings are fopen modes. "wb" and "w+b" empty an existing file, so a plain write to one
    // opens it as "r+b" even without kRead. Reading alone gives "rb" whatever else is set, and
    // that cannot create a file. Append on an absent file falls back to a creating mode, as there
    // is nothing to append to.
    const Case cases[] = {
        {kRead | kWrite | kAppend, true, "a+b"},
        {kRead | kWrite | kAppend, false, "w+b"},
        {kRead | kWrite | kTruncate, true, "w+b"},
        {kRead | kWrite | kCreate, false, "w+b"},
        {kRead | kWrite | kCreate, true, "r+b"},
        {kRead | kWrite, true, "r+b"},
        {kWrite | kAppend, true, "ab"},
        {kWrite | kAppend | kCreate, false, "wb"},
        {kWrite | kTruncate, true, "wb"},
        {kWrite | kCreate, false, "wb"},
        {kWrite | kCreate, true, "r+b"},
        {kWrite, true, "r+b"},
        {kRead | kCreate | kTruncate, false, "rb"},
        {kRead | kAppend, true, "rb"},
        {kCreate, false, "w+b"},
        {kCreate, true, "rb"},
        {0, false, "rb"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(mcOpenModeFor(c.mode, c.exists), c.open) << std::hex << c.mode << " exists=" << c.exists;
    }
}

TEST_F(MemoryCardFiles, OpenResults) {
    fs::create_directories(card(0) / "DIR");
    std::ofstream(card(0) / "old") << "0123456789";

    EXPECT_EQ(open("/new", kRead | kCreate), kMcNoEntry);  // read-only never creates
    EXPECT_FALSE(fs::exists(card(0) / "new"));
    EXPECT_EQ(open("/missing", kWrite), kMcNoEntry);
    EXPECT_EQ(open("/DIR", kRead), kMcRefused);
    EXPECT_EQ(open("/", kRead), kMcRefused);
    EXPECT_EQ(open("/NODIR/file", kWrite | kCreate), kMcNoEntry);
    EXPECT_FALSE(fs::exists(card(0) / "NODIR"));
    EXPECT_EQ(open("/x", kRead, 2), kMcNoEntry);
    // The file /old exists in slot 0, so this result comes from the slot and not from the path.
    EXPECT_EQ(mc(sceMcOpen, kMcCmdOpen, {0, 1, str("/old"), kRead}), kMcNoEntry);

    const int32_t created = open("/new", kWrite | kCreate);
    EXPECT_GT(created, 0);
    EXPECT_TRUE(fs::exists(card(0) / "new"));
    EXPECT_EQ(fs::file_size(card(0) / "new"), 0u);

    const int32_t appended = open("/old", kWrite | kAppend | kCreate);
    EXPECT_EQ(write(appended, "AB"), 2);
    EXPECT_EQ(hostFile(card(0) / "old"), "0123456789AB");
    const int32_t fresh = open("/fresh", kWrite | kAppend | kCreate);
    EXPECT_EQ(write(fresh, "CD"), 2);
    EXPECT_EQ(hostFile(card(0) / "fresh"), "CD");

    // The first two bytes are replaced and the ten after them stay, including the "AB" appended
    // through a descriptor that is still open.
    const int32_t overwrite = open("/old", kWrite);  // in place, no truncation
    EXPECT_EQ(write(overwrite, "xy"), 2);
    EXPECT_EQ(hostFile(card(0) / "old"), "xy23456789AB");
}

TEST_F(MemoryCardFiles, DescriptorsCountUpAndAreNotReused) {
    std::ofstream(card(0) / "f") << "x";
    EXPECT_EQ(open("/f", kRead), 1);
    EXPECT_EQ(open("/f", kRead), 2);
    EXPECT_EQ(close(1), 0);
    EXPECT_EQ(open("/f", kRead), 3);
    EXPECT_EQ(close(3), 0);
    EXPECT_EQ(close(3), kMcNoEntry);
    // Init restarts the numbering at 1, although descriptor 2 was not closed.
    call(sceMcInit);
    EXPECT_EQ(open("/f", kRead), 1);
}

TEST_F(MemoryCardFiles, ThirtyThirdOpenIsRefusedWithoutTouchingTheHost) {
    std::ofstream(card(0) / "keep") << "precious";
    for (int i = 0; i < 32; ++i) ASSERT_EQ(open("/keep", kRead), i + 1);

    // The limit has to be checked before the host file is opened, because the open itself would
    // create "created" or empty "keep".
    EXPECT_EQ(open("/created", kWrite | kCreate), kMcTooManyOpen);
    EXPECT_FALSE(fs::exists(card(0) / "created"));
    EXPECT_EQ(open("/keep", kWrite | kTruncate), kMcTooManyOpen);
    EXPECT_EQ(hostFile(card(0) / "keep"), "precious");
    EXPECT_EQ(open("/missing", kRead), kMcNoEntry);  // path errors come first
    EXPECT_EQ(mcDebugSnapshot().openFiles.size(), 32u);

    EXPECT_EQ(close(7), 0);
    // 33 and not a higher number: the refused opens used up no descriptors, and the freed 7 is not
    // given out again.
    EXPECT_EQ(open("/keep", kRead), 33);
}

TEST_F(MemoryCardFiles, ReadWriteAndSeekResults) {
    std::ofstream(card(0) / "data") << std::string(120, 'd');
    const int32_t fd = open("/data", kRead | kWrite);
    ASSERT_GT(fd, 0);
    const uint32_t ufd = static_cast<uint32_t>(fd);

    // Origin 2 counts from the end: 120 - 20 = 100, which leaves 20 bytes for the next read
    // however many it asks for.
    EXPECT_EQ(mc(sceMcSeek, kMcCmdSeek, {ufd, static_cast<uint32_t>(-20), 2}), 100);
    EXPECT_EQ(read(fd, 100), 20);
    EXPECT_EQ(read(fd, 100), 0);
    EXPECT_EQ(read(fd, -1), 0);
    EXPECT_EQ(read(fd, 0), 0);
    EXPECT_EQ(mc(sceMcSeek, kMcCmdSeek, {ufd, 30, 7}), 30);  // any other origin counts from the start
    EXPECT_EQ(mc(sceMcSeek, kMcCmdSeek, {ufd, 5, 1}), 35);
    // The refused seek leaves the position at 35. The read below then takes bytes 35 to 39 and the
    // write lands on 40 and 41, which is why the four bytes from 39 are "dWWd". A C stream needs a
    // positioning call between such a read and write.
    EXPECT_EQ(mc(sceMcSeek, kMcCmdSeek, {ufd, static_cast<uint32_t>(-100), 0}), kMcRefused);

    // A write right after a read lands where the read stopped.
    std::string got;
    EXPECT_EQ(read(fd, 5, &got), 5);
    EXPECT_EQ(write(fd, "WW"), 2);
    EXPECT_EQ(hostFile(card(0) / "data").substr(39, 4), "dWWd");

    EXPECT_EQ(read(99, 10), kMcNoEntry);
    EXPECT_EQ(write(99, "x"), kMcNoEntry);
    EXPECT_EQ(mc(sceMcSeek, kMcCmdSeek, {99, 0, 0}), kMcNoEntry);
    EXPECT_EQ(mc(sceMcFlush, kMcCmdFlush, {99}), kMcNoEntry);
}

TEST_F(MemoryCardFiles, BuffersAreCheckedOverTheirWholeExtent) {
    std::ofstream(card(0) / "data") << std::string(64, 'd');
    const int32_t fd = open("/data", kRead | kWrite);
    const uint32_t ufd = static_cast<uint32_t>(fd);
    constexpr uint32_t kNearEnd = 0x01FFFFF0;  // 16 bytes before the end of RDRAM

    // 0x01FFFFF0 + 32 ends 16 bytes past RDRAM. The transfer is refused as a whole, not shortened
    // to the part that fits, while 16 bytes end exactly at the limit and pass.
    EXPECT_EQ(mc(sceMcRead, kMcCmdRead, {ufd, kNearEnd, 32}), kMcRefused);
    EXPECT_EQ(mc(sceMcWrite, kMcCmdWrite, {ufd, kNearEnd, 32}), kMcRefused);
    EXPECT_EQ(mc(sceMcRead, kMcCmdRead, {ufd, kNearEnd, 16}), 16);
    EXPECT_EQ(hostFile(card(0) / "data"), std::string(64, 'd'));
}

TEST_F(MemoryCardFiles, WriteErrorsAreReported) {
    std::ofstream(card(0) / "ro") << "abc";
    const int32_t fd = open("/ro", kRead);
    // The descriptor was opened for reading only, so the host write fails. The position does not
    // move either, and the next read still gets all three bytes.
    EXPECT_EQ(write(fd, "zz"), kMcRefused);
    std::string got;
    EXPECT_EQ(read(fd, 10, &got), 3);  // the error indicator was cleared
    EXPECT_EQ(got, "abc");
}

}  // namespace

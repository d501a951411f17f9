/*
 * Exercises the table of open guest files directly, without handlers or guest memory. The fixture
 * passes its own roots and ROM registry to each open and status query, so no process-wide path is
 * involved. An open resolves the guest path, checks the flags against the device and the file, and
 * gives a descriptor that read, write, seek and close then use. The tests also look at the host
 * files, since a refused open must leave them as they were.
 */
#include "cdvd/guest_open_file_table.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "cdvd/rom0_profile_registry.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class GuestOpenFileTableTest : public ::testing::Test {
protected:
    GuestOpenFileTableTest() {
        roots.hostRoot = temp.path() / "host";
        roots.discFilesRoot = temp.path() / "disc";
        roots.memoryCardRoot = temp.path() / "mc0";
        // The host and disc folders must exist before a test opens or creates files in them; the
        // memory-card root is only a path here.
        fs::create_directories(roots.hostRoot);
        fs::create_directories(roots.discFilesRoot);
    }

    int32_t open(const std::string& guest, uint32_t flags) { return table.open(guest, flags, roots, rom0); }

    static std::string contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    vektest::TempDir temp;
    HostPathRoots roots;
    Rom0ProfileRegistry rom0;
    GuestOpenFileTable table;
};

TEST_F(GuestOpenFileTableTest, DescriptorsStartAt3AndAreNeverReused) {
    temp.write("host/a.txt", "a");
    EXPECT_EQ(open("host:a.txt", kFioRead), 3);
    EXPECT_EQ(open("host:a.txt", kFioRead), 4);
    EXPECT_EQ(table.close(3), 0);
    // A closed number is unknown from then on, so a second close fails.
    EXPECT_EQ(table.close(3), -1);
    // The next number is 5, not the freed 3, and ROM files draw from the same count as host files.
    EXPECT_EQ(open("rom0:ROMVER", kFioRead), 5);
    EXPECT_EQ(open("host:missing.txt", kFioRead), -1);
    EXPECT_EQ(open("host:a.txt", kFioRead), 6);  // a failed open used no number

    FileIoDebugSnapshot rows = table.snapshot();
    // The snapshot is sorted first, so the checks do not depend on the order in which the table
    // lists its rows.
    std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.descriptor < b.descriptor; });
    // Descriptors 4, 5 and 6 remain: 3 was closed and the failed open added no row.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].descriptor, 4);
    // Each row names the host file it was opened at (a rom0: copy has none).
    EXPECT_EQ(fs::weakly_canonical(rows[0].hostPath), fs::weakly_canonical(temp.path() / "host" / "a.txt"));
    EXPECT_EQ(rows[1].device, "rom0");
    EXPECT_EQ(rows[1].guestPath, "rom0:ROMVER");
    EXPECT_TRUE(rows[1].hostPath.empty()) << rows[1].hostPath;
    EXPECT_EQ(rows[2].device, "host");
}

TEST_F(GuestOpenFileTableTest, UnknownDescriptorsGiveMinusOne) {
    char byte = 0;
    EXPECT_EQ(table.read(42, &byte, 1), -1);
    EXPECT_EQ(table.write(42, &byte, 1), -1);
    EXPECT_EQ(table.seek(42, 0, kGuestSeekSet), -1);
    EXPECT_EQ(table.close(42), -1);
}

TEST_F(GuestOpenFileTableTest, OpenFlagsAgainstExistence) {
    // In the flags, 0x0001 is read, 0x0002 write, 0x0100 append, 0x0200 create, 0x0400 truncate
    // and 0x0800 exclusive. So 0x0A02 is an exclusive create for writing, which fails if the file
    // exists, while 0x0801 lacks the create bit and opens it normally.
    const struct {
        uint32_t flags;
        bool exists;
        bool opens;
        const char* after;  // file contents after the open; nullptr: no file
    } cases[] = {
        {0x0001, false, false, nullptr},
        {0x0001, true, true, "hello"},
        {0x0002, false, false, nullptr},  // "r+b" needs the file
        {0x0002, true, true, "hello"},
        {0x0202, false, true, ""},
        {0x0202, true, true, ""},  // write-only with create truncates
        {0x0203, false, true, ""},
        {0x0203, true, true, "hello"},  // read-write with create keeps contents
        {0x0403, true, true, ""},
        {0x0103, true, true, "hello"},
        {0x0102, false, true, ""},
        {0x0A02, true, false, "hello"},  // exclusive create on an existing file
        {0x0A02, false, true, ""},
        {0x0A03, false, true, ""},
        {0x0801, true, true, "hello"},  // exclusive without create
    };
    int index = 0;
    for (const auto& c : cases) {
        // Each row gets a file name of its own, so no row sees what an earlier one left.
        const std::string name = "f" + std::to_string(index++) + ".bin";
        const fs::path host = roots.hostRoot / name;
        if (c.exists) temp.write("host/" + name, "hello");
        const int32_t fd = open("host0:" + name, c.flags);
        EXPECT_EQ(fd >= 3, c.opens) << std::hex << c.flags << " exists=" << c.exists;
        // The file is closed before its contents are compared, so nothing is still held back in a
        // buffer.
        if (fd >= 3) table.close(fd);
        if (c.after) {
            EXPECT_EQ(contents(host), c.after) << std::hex << c.flags << " exists=" << c.exists;
        } else {
            EXPECT_FALSE(fs::exists(host)) << std::hex << c.flags;
        }
    }
}

TEST_F(GuestOpenFileTableTest, CreatedForUpdateCanReadAndWrite) {
    const int32_t fd = open("host:new.bin", 0x0203);
    ASSERT_GE(fd, 3);
    EXPECT_EQ(table.write(fd, "xyz", 3), 3);
    // The write left the position at 3, so it goes back to the start before reading.
    EXPECT_EQ(table.seek(fd, 0, kGuestSeekSet), 0);
    char buffer[3];
    EXPECT_EQ(table.read(fd, buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "xyz");
}

TEST_F(GuestOpenFileTableTest, DiscDevicesAreReadOnly) {
    temp.write("disc/DATA/FILE.BIN", "disc");
    for (const char* path : {"cdrom0:\\DATA\\FILE.BIN;1", "cdrom:DATA/FILE.BIN", "DATA/FILE.BIN"}) {
        // A disc path is refused for the write bit and also for reading combined with create
        // (0x0201) or truncate (0x0401), since both could change the disc.
        for (uint32_t flags : {0x0002u, 0x0003u, 0x0201u, 0x0401u, 0x0102u}) {
            EXPECT_EQ(open(path, flags), -1) << path << " " << std::hex << flags;
        }
        // Append without the write bit changes nothing, so this open is allowed.
        const int32_t fd = open(path, kFioRead | kFioAppend);
        EXPECT_GE(fd, 3) << path;
        table.close(fd);
    }
    EXPECT_EQ(open("cdrom0:NEW.BIN", 0x0202), -1);
    EXPECT_FALSE(fs::exists(roots.discFilesRoot / "NEW.BIN"));
    EXPECT_EQ(contents(roots.discFilesRoot / "DATA" / "FILE.BIN"), "disc");
}

TEST_F(GuestOpenFileTableTest, Rom0FilesAreReadOnlyCopies) {
    for (uint32_t flags : {0x0001u, 0x0101u}) {
        const int32_t fd = open("rom0:ROMVER", flags);
        EXPECT_GE(fd, 3) << std::hex << flags;
        table.close(fd);
    }
    // The same rule as for the disc: write, create and truncate are each enough to refuse the
    // open.
    for (uint32_t flags : {0x0002u, 0x0003u, 0x0201u, 0x0401u}) {
        EXPECT_EQ(open("rom0:ROMVER", flags), -1) << std::hex << flags;
    }
    EXPECT_EQ(open("rom0:OTHER", kFioRead), -1);

    const int32_t fd = open("rom0:ROMVER", kFioRead);
    char buffer[16] = {};
    EXPECT_EQ(table.write(fd, "x", 1), -1);
    // The read asks for 16 bytes and gets the 14 that exist; the next one, at the end, answers 0
    // and not -1.
    EXPECT_EQ(table.read(fd, buffer, sizeof buffer), 14);
    EXPECT_EQ(std::string(buffer, 14), "0200AC20040614");
    EXPECT_EQ(table.read(fd, buffer, sizeof buffer), 0);
    // The position just past the last byte, 14, is allowed; one further is refused.
    EXPECT_EQ(table.seek(fd, 14, kGuestSeekSet), 14);
    EXPECT_EQ(table.seek(fd, 15, kGuestSeekSet), -1);
}

TEST_F(GuestOpenFileTableTest, RefusedPathsAndFoldersDoNotOpen) {
    fs::create_directories(roots.hostRoot / "dir");
    EXPECT_EQ(open("host:dir", kFioRead), -1);
    // The flags would create the file, so only the path check keeps it from appearing beside the
    // host root.
    EXPECT_EQ(open("host:../escape.txt", 0x0202), -1);
    EXPECT_FALSE(fs::exists(temp.path() / "escape.txt"));
    EXPECT_EQ(open("C:\\x.txt", kFioRead), -1);
    EXPECT_EQ(open("mc1:x", kFioRead), -1);
}

TEST_F(GuestOpenFileTableTest, StatPathOfFoldersFilesAndRom0) {
    fs::create_directories(roots.hostRoot / "Saves");
    const fs::path file = temp.write("host/Saves/Game.dat", "12345");
    // Without write permission the host file must be reported as read-only.
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);

    // One status object serves all the queries, so a value left over from an earlier one would
    // show.
    GuestPathStatus status;
    ASSERT_TRUE(table.statPath("host:saves", roots, rom0, status));
    EXPECT_TRUE(status.isDirectory);
    EXPECT_EQ(status.size, 0u);

    ASSERT_TRUE(table.statPath("host:SAVES/game.DAT", roots, rom0, status));
    EXPECT_FALSE(status.isDirectory);
    EXPECT_TRUE(status.readOnly);
    EXPECT_EQ(status.size, 5u);
    EXPECT_GT(status.modifyTime, 0);
    // Host files report their modification time for all three times.
    EXPECT_EQ(status.createTime, status.modifyTime);
    EXPECT_EQ(status.accessTime, status.modifyTime);

    ASSERT_TRUE(table.statPath("rom0:ROMVER", roots, rom0, status));
    EXPECT_TRUE(status.readOnly);
    EXPECT_EQ(status.size, 14u);
    // A ROM file has no host file behind it, and its time is 0.
    EXPECT_EQ(status.modifyTime, 0);

    // status still holds the ROM file's size of 14 here, so the zero checked at the end shows that
    // a failed query clears it.
    EXPECT_FALSE(table.statPath("host:none", roots, rom0, status));
    EXPECT_FALSE(table.statPath("rom0:none", roots, rom0, status));
    EXPECT_FALSE(table.statPath("x:y", roots, rom0, status));
    EXPECT_EQ(status.size, 0u);  // cleared even on failure
}

}  // namespace

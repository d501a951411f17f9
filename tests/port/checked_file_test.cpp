// The whole-file rewrite of the port's files: through a symbolic link to the
// file it leads to, with the old file's permissions, and never over
// something that is not a regular file.

#include "port/checked_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/text_files.h"

namespace {

namespace fs = std::filesystem;

fs::perms permissionsOf(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

// Only the named files are in the folder (no file left beside them).
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        names.push_back(entry.path().lexically_relative(folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(CheckedFile, ALinkStaysALinkAndTheFileItLeadsToIsReplaced) {
    vektest::TempDir folder;
    const fs::path real = folder.write("shared/settings.ini", "video=50\n");
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink("shared/settings.ini", folder / "settings.ini");
    fs::create_symlink(folder / "settings.ini", folder / "again.ini");  // a chain, absolute

    ASSERT_TRUE(checked_file::replace(folder / "again.ini", "video=60\n"));
    EXPECT_TRUE(fs::is_symlink(folder / "settings.ini"));
    EXPECT_TRUE(fs::is_symlink(folder / "again.ini"));
    EXPECT_EQ(vektest::readFile(real), "video=60\n");
    EXPECT_EQ(permissionsOf(real), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"again.ini", "settings.ini", "shared",
                                                                "shared/settings.ini"}));

    // A link whose file is missing gets its file, where it leads.
    fs::create_symlink("made/points.ini", folder / "points.ini");
    fs::create_directory(folder / "made");
    ASSERT_TRUE(checked_file::replace(folder / "points.ini", "point1=1,2,3\n"));
    EXPECT_TRUE(fs::is_symlink(folder / "points.ini"));
    EXPECT_EQ(vektest::readFile(folder / "made/points.ini"), "point1=1,2,3\n");
}

TEST(CheckedFile, APlainFileKeepsItsModeAndANewOneGetsTheUsualOne) {
    vektest::TempDir folder;
    const fs::path file = folder.write("quicksave.ini", "old\n");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(checked_file::replace(file, "new\n"));
    EXPECT_EQ(vektest::readFile(file), "new\n");
    EXPECT_EQ(permissionsOf(file), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    const mode_t mask = ::umask(022);
    ASSERT_TRUE(checked_file::replace(folder / "fresh.ini", "x\n"));
    ::umask(mask);
    EXPECT_EQ(permissionsOf(folder / "fresh.ini"), fs::perms(0644));
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"fresh.ini", "quicksave.ini"}));
}

TEST(CheckedFile, WhatIsNoRegularFileIsLeftAsItIs) {
    vektest::TempDir folder;
    fs::create_directory(folder / "folder.ini");
    ASSERT_EQ(::mkfifo((folder / "fifo.ini").c_str(), 0600), 0);
    fs::create_symlink("loop-b.ini", folder / "loop-a.ini");
    fs::create_symlink("loop-a.ini", folder / "loop-b.ini");
    for (const char* name : {"folder.ini", "fifo.ini", "loop-a.ini", "missing/file.ini"}) {
        EXPECT_FALSE(checked_file::replace(folder / name, "x\n")) << name;
    }
    EXPECT_TRUE(fs::is_fifo(folder / "fifo.ini"));
    EXPECT_TRUE(fs::is_directory(folder / "folder.ini"));
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"fifo.ini", "folder.ini", "loop-a.ini", "loop-b.ini"}));
}

}  // namespace

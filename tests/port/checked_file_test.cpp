// The whole-file rewrite of the port's files: through a symbolic link to the
// file it leads to, with the old file's mode, owner, group and other names,
// never over something that is not a regular file or that its user may not
// write, and never torn or leaving copies behind when it is killed.

#include "port/checked_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host_clock.h"
#include "tests/support/child_process.h"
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

struct stat statusOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status;
}

// The user "nobody": a child becomes it to meet the files as another user does.
struct OtherUser {
    uid_t uid = 0;
    gid_t gid = 0;
};
OtherUser nobody() {
    const passwd* entry = ::getpwnam("nobody");
    return entry ? OtherUser{entry->pw_uid, entry->pw_gid} : OtherUser{65534, 65534};
}

// Runs body in a child that has become nobody and gives back what body
// returned; "child failed" when it did not end cleanly.
template <typename Body>
std::string asNobody(Body body) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return "no pipe";
    const OtherUser user = nobody();
    const vektest::ChildEnd end = vektest::runChild(
        [&] {
            ::close(pipeEnds[0]);
            if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0) _exit(2);
            const std::string said = body();
            if (::write(pipeEnds[1], said.data(), said.size()) != ssize_t(said.size())) _exit(3);
        },
        30);
    ::close(pipeEnds[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
    ::close(pipeEnds[0]);
    return end.exitedCleanly() ? said : "child failed";
}

std::string whyNotReplaced(const fs::path& file, const std::string& contents) {
    std::string why;
    return checked_file::replace(file, contents, &why) ? "written" : why;
}

TEST(CheckedFile, WhatItsUserMayNotWriteIsLeftAsItIsWithItsReason) {
    vektest::TempDir folder;
    fs::permissions(folder.path(), fs::perms(0755));
    fs::create_directory(folder / "open");
    fs::permissions(folder / "open", fs::perms(0777));
    fs::create_directory(folder / "closed");
    fs::permissions(folder / "closed", fs::perms(0755));
    struct Case {
        const char* name;
        fs::perms mode;
        bool asRoot;
        const char* why;
    };
    // Everything is root's; "nobody" may rename in "open" but not in "closed".
    const Case cases[] = {
        {"open/read-only.ini", fs::perms(0444), true, "it is read-only"},
        {"open/read-only.ini", fs::perms(0444), false, "it is read-only"},
        {"open/roots.ini", fs::perms(0644), false, "it may not be written"},
        {"closed/shared.ini", fs::perms(0666), false, "its folder may not be written"},
    };
    for (const Case& c : cases) {
        folder.write(c.name, "old\n");
        fs::permissions(folder / c.name, c.mode);
    }
    const std::vector<std::string> before = namesIn(folder.path());
    for (const Case& c : cases) {
        const fs::path file = folder / c.name;
        const std::string why = c.asRoot ? whyNotReplaced(file, "new\n")
                                         : asNobody([&] { return whyNotReplaced(file, "new\n"); });
        EXPECT_EQ(why, c.why) << c.name << (c.asRoot ? " as root" : " as nobody");
        EXPECT_EQ(vektest::readFile(file), "old\n") << c.name;
        EXPECT_EQ(permissionsOf(file), c.mode) << c.name;
        EXPECT_EQ(statusOf(file).st_uid, 0u) << c.name;
    }
    EXPECT_EQ(namesIn(folder.path()), before);
}

TEST(CheckedFile, AFileKeepsItsOtherNamesItsOwnerAndItsGroup) {
    vektest::TempDir folder;
    fs::permissions(folder.path(), fs::perms(0777));
    const OtherUser user = nobody();

    // Two names of one file: both see the new text, and it stays one file.
    const fs::path file = folder.write("settings.ini", "video=50\n");
    fs::create_hard_link(file, folder / "again.ini");
    const ino_t inode = statusOf(file).st_ino;
    ASSERT_TRUE(checked_file::replace(file, "video=60\n"));
    EXPECT_EQ(vektest::readFile(folder / "again.ini"), "video=60\n");
    EXPECT_EQ(fs::hard_link_count(file), 2u);
    EXPECT_EQ(statusOf(file).st_ino, inode);

    // Another user's file rewritten by root stays theirs, with its mode.
    const fs::path theirs = folder.write("theirs.ini", "point1=1,2,3\n");
    ASSERT_EQ(::chown(theirs.c_str(), user.uid, user.gid), 0);
    fs::permissions(theirs, fs::perms(0600));
    ASSERT_TRUE(checked_file::replace(theirs, "point1=4,5,6\n"));
    EXPECT_EQ(vektest::readFile(theirs), "point1=4,5,6\n");
    EXPECT_EQ(statusOf(theirs).st_uid, user.uid);
    EXPECT_EQ(statusOf(theirs).st_gid, user.gid);
    EXPECT_EQ(permissionsOf(theirs), fs::perms(0600));

    // Root's file that nobody may write, rewritten by nobody, stays root's.
    const fs::path shared = folder.write("shared.ini", "area=1\n");
    fs::permissions(shared, fs::perms(0666));
    EXPECT_EQ(asNobody([&] { return whyNotReplaced(shared, "area=2\n"); }), "written");
    EXPECT_EQ(vektest::readFile(shared), "area=2\n");
    EXPECT_EQ(statusOf(shared).st_uid, 0u);
    EXPECT_EQ(statusOf(shared).st_gid, 0u);
    EXPECT_EQ(permissionsOf(shared), fs::perms(0666));

    EXPECT_EQ(namesIn(folder.path()),
              (std::vector<std::string>{"again.ini", "settings.ini", "shared.ini", "theirs.ini"}));
}


// A file with two names cut by a kill while it was written in place: it
// begins with its new text and ends with the old one's rest.
TEST(CheckedFile, SettleFinishesACutWriteAndTidiesOnlyWhatNoRewriteRuns) {
    vektest::TempDir folder;
    const fs::path file = folder.write("settings.ini", std::string("video=50\nbgm=7\n") + "se=4\n");
    fs::create_hard_link(file, folder / "again.ini");
    folder.write("settings.ini.vek-put", "video=50\nbgm=7\n");
    // Checked text beside a file that was written by someone else since.
    const fs::path other = folder.write("other.ini", "mine=1\n");
    folder.write("other.ini.vek-put", "video=50\nbgm=7\n");
    // A copy whose rewrite is gone, one whose rewrite still runs (it holds
    // the copy's lock), and a file of the user's that only looks like one.
    folder.write("settings.ini.vek-new.1.1", "video=50\n");
    const fs::path running = folder.write("settings.ini.vek-new.1.2", "video=50\n");
    const int held = ::open(running.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    folder.write("settings.ini.vek-new.mine", "keep\n");

    checked_file::settle(folder / "again.ini");  // another name: its own copies only
    EXPECT_TRUE(fs::exists(folder / "settings.ini.vek-put"));
    checked_file::settle(file);
    checked_file::settle(other);
    ::close(held);
    EXPECT_EQ(vektest::readFile(file), "video=50\nbgm=7\n");
    EXPECT_EQ(vektest::readFile(folder / "again.ini"), "video=50\nbgm=7\n");
    EXPECT_EQ(fs::hard_link_count(file), 2u);
    EXPECT_EQ(vektest::readFile(other), "mine=1\n");
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"again.ini", "other.ini", "settings.ini",
                                                                "settings.ini.vek-new.1.2",
                                                                "settings.ini.vek-new.mine"}));
}

// How a file is rewritten: a file of one name is replaced by a rename, one of
// two names is written in place; the copies are unnamed until whole, or
// named from the start as on a file system without unnamed files.
struct Way {
    const char* name;
    bool twoNames;
    bool namedCopies;
};
void PrintTo(const Way& way, std::ostream* out) { *out << way.name; }

class EveryWay : public ::testing::TestWithParam<Way> {
protected:
    void SetUp() override {
        file = folder.write("settings.ini", shortText);
        if (GetParam().twoNames) fs::create_hard_link(file, folder / "again.ini");
        names = namesIn(folder.path());
        checked_file::useNamedCopiesOnly(GetParam().namedCopies);
        void* memory = ::mmap(nullptr, sizeof(Counters), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(memory, MAP_FAILED);
        counters = new (memory) Counters;
    }
    void TearDown() override {
        checked_file::useNamedCopiesOnly(false);
        if (counters) ::munmap(counters, sizeof(Counters));
    }
    // The file holds one of the two texts, whole, under every name, and
    // nothing else stands beside it.
    std::string wrongWith() const {
        const std::string text = vektest::readFile(file);
        if (text != shortText && text != longText) return "torn (" + std::to_string(text.size()) + " bytes)";
        const bool split = vektest::readFile(folder / "again.ini") != text || fs::hard_link_count(file) != 2;
        if (GetParam().twoNames && split) return "its names were split";
        const std::vector<std::string> now = namesIn(folder.path());
        if (now != names) return "left beside it: " + std::to_string(now.size() - names.size()) + " files";
        return "";
    }
    // Shared by the test and its children.
    struct Counters {
        std::atomic<uint32_t> rewrites{0};
        std::atomic<uint32_t> failed{0};
        std::atomic<uint32_t> ready{0};
    };

    // A few settings lines, and a points file of more than a page.
    const std::string shortText = "video=60\nbgm=3\nse=8\n";
    const std::string longText = [] {
        std::string text;
        for (int n = 0; text.size() < 6000; ++n) text += "point" + std::to_string(n) + "=1.000,2.000,3.000,0,0,1,012\n";
        return text;
    }();
    vektest::TempDir folder;
    fs::path file;
    std::vector<std::string> names;
    Counters* counters = nullptr;
};

// A child rewrites the file for ever and is killed at some point of a
// rewrite, many times over. A file of one name is whole at once; one written
// in place is whole once settle() has run, as every reader of the port's
// files does first. Nothing is left beside it then.
TEST_P(EveryWay, AKilledRewriteLeavesAWholeFileAndNothingBeside) {
    uint32_t seed = 2024;
    int64_t rewriteNs = 2'000'000;
    for (int round = 0; round < 40; ++round) {
        const uint32_t before = counters->rewrites.load();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0; i < 100'000; ++i) {
                checked_file::replace(file, i % 2 ? longText : shortText);
                counters->rewrites.fetch_add(1);
            }
            _exit(0);
        }
        // Into its rewrites, then on somewhere within one of them.
        seed = seed * 1103515245u + 12345u;
        const uint32_t wanted = before + 1 + (seed >> 16) % 3;
        const int64_t start = platform::monotonicNanoseconds();
        const int64_t deadline = start + 20'000'000'000;
        while (counters->rewrites.load() < wanted && platform::monotonicNanoseconds() < deadline) ::sched_yield();
        const uint32_t done = counters->rewrites.load();
        if (done > before) rewriteNs = (platform::monotonicNanoseconds() - start) / int64_t(done - before);
        const int64_t killAt = platform::monotonicNanoseconds() + int64_t((seed >> 4) % uint32_t(rewriteNs + 1));
        while (platform::monotonicNanoseconds() < killAt) {
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ASSERT_GE(counters->rewrites.load(), wanted) << "the rewrites did not run";
        if (!GetParam().twoNames) {
            const std::string text = vektest::readFile(file);
            ASSERT_TRUE(text == shortText || text == longText) << "round " << round << ": torn";
        }
        checked_file::settle(file);
        ASSERT_EQ(wrongWith(), "") << "round " << round;
    }
}

// Two processes rewrite the file at once, each with its own text: every
// rewrite is done, and the file ends whole with one of the texts.
TEST_P(EveryWay, TwoWritersAtOnceLeaveOneWholeText) {
    const vektest::ChildEnd end = vektest::runChild(
        [&] {
            const bool first = ::fork() != 0;
            counters->ready.fetch_add(1);
            const int64_t deadline = platform::monotonicNanoseconds() + 10'000'000'000;
            while (counters->ready.load() < 2 && platform::monotonicNanoseconds() < deadline) ::sched_yield();
            for (int i = 0; i < 60; ++i) {
                if (!checked_file::replace(file, first ? shortText : longText)) counters->failed.fetch_add(1);
                counters->rewrites.fetch_add(1);
            }
            if (!first) _exit(0);
            ::wait(nullptr);
        },
        60);
    ASSERT_TRUE(end.exitedCleanly());
    EXPECT_EQ(counters->rewrites.load(), 120u);
    EXPECT_EQ(counters->failed.load(), 0u);
    EXPECT_EQ(wrongWith(), "");
}

INSTANTIATE_TEST_SUITE_P(Ways, EveryWay,
                         ::testing::Values(Way{"OneName", false, false}, Way{"TwoNames", true, false},
                                           Way{"OneNameNamedCopies", false, true},
                                           Way{"TwoNamesNamedCopies", true, true}),
                         [](const ::testing::TestParamInfo<Way>& info) { return std::string(info.param.name); });

}  // namespace

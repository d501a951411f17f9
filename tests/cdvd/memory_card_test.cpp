/*
 * Drives the memory-card handlers through the fixture's mc(), which makes the call, expects v0 = 0
 * and then collects command and result with sceMcSync. Tests compare that result with what
 * happened in the host folders under the temporary directory, so a wrong code and a wrong effect
 * on disk both show. The path-joining, port-folder and request-number tests need no card session
 * and call their functions directly. The card root in RuntimePaths is shared by the whole process,
 * so a test that changes it relies on the fixture's destructor, or on its own last line, to put it
 * back.
 */
#include "cdvd/memory_card.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/cdvd/memory_card_fixture.h"

namespace fs = std::filesystem;
using namespace ps2_stubs;

namespace {

using vektest::MemoryCardTest;

// These addresses lie below the fixture's sync words, string slots and data buffer, so a call that
// uses several of them cannot overwrite its own arguments.
constexpr uint32_t kInfoType = 0x00070000;
constexpr uint32_t kInfoFree = 0x00070004;
constexpr uint32_t kInfoFormat = 0x00070008;

struct CardInfo {
    int32_t result, type, free, format;
};

class MemoryCardCalls : public MemoryCardTest {
protected:
    CardInfo getInfo(uint32_t port, uint32_t slot = 0) {
        // The outputs are filled with a pattern first, so a zero read back later proves that the
        // handler wrote it, even on a refused call.
        for (uint32_t address : {kInfoType, kInfoFree, kInfoFormat}) guest.write32(address, 0x55555555);
        CardInfo info{};
        info.result = mc(sceMcGetInfo, kMcCmdGetInfo, {port, slot, kInfoType, kInfoFree, kInfoFormat});
        info.type = static_cast<int32_t>(guest.read32(kInfoType));
        info.free = static_cast<int32_t>(guest.read32(kInfoFree));
        info.format = static_cast<int32_t>(guest.read32(kInfoFormat));
        return info;
    }
    // Answers the result of the call, and through reported the folder path the handler wrote back.
    // The path is read on failure too, because the handler reports a folder in both cases.
    int32_t chdir(const std::string& path, std::string* reported = nullptr, uint32_t port = 0) {
        constexpr uint32_t kReported = 0x00071000;
        // The placeholder "?" and its terminator would come back as they are if the handler wrote
        // no path.
        guest.writeBytes(kReported, "?", 2);
        const int32_t result = mc(sceMcChdir, kMcCmdChdir, {port, 0, str(path), kReported});
        if (reported) *reported = reinterpret_cast<const char*>(guest.rdram() + kReported);
        return result;
    }
    int32_t remove(const std::string& path) { return mc(sceMcDelete, kMcCmdDelete, {0, 0, str(path)}); }
    int32_t rename(const std::string& from, const std::string& to) {
        return mc(sceMcRename, kMcCmdRename, {0, 0, str(from), str(to)});
    }
    // The expected command follows from the handler: everything except sceMcFormat is taken to be
    // the unformat call, so pass only those two.
    int32_t format(GuestFunction fn, uint32_t port) {
        return mc(fn, fn == sceMcFormat ? kMcCmdFormat : kMcCmdUnformat, {port, 0});
    }
};

// --- card folders and card paths ---------------------------------------------

TEST(MemoryCardPaths, JoinTable) {
    struct Case {
        const char* cwd;
        const char* guest;
        const char* card;
    };
    // Each guest path is applied to cwd one component at a time. "/A/B" with "../C" drops B and
    // adds C, giving "/A/C"; three ".." from the same folder stop at "/" and do not fail. A
    // leading slash or a card device starts again from the root.
    const Case cases[] = {
        {"/A/B", "../C", "/A/C"},
        {"/A/B", "/X", "/X"},
        {"/A/B", "mc1:/X/./Y/..", "/X"},
        {"/A/B", "../../..", "/"},
        {"/A/B", "", "/A/B"},
        {"/A/B", ".", "/A/B"},
        {"/", "MC0:SAVE\\icon.sys", "/SAVE/icon.sys"},
        {"/A", "mc0:/", "/"},
        {"/", "x//y/", "/x/y"},
        {"/A", "mc2:/x", "/A/mc2:/x"},  // only mc0: and mc1: are card devices
    };
    for (const Case& c : cases) EXPECT_EQ(mcJoinGuestPath(c.cwd, c.guest), c.card) << c.cwd << " + " << c.guest;
}

TEST(MemoryCardPaths, PortOneFolderFollowsPortZerosName) {
    const RuntimePaths saved = RuntimePaths::get();
    struct Case {
        const char* root;
        const char* port1;
    };
    // The name of port 0's folder decides port 1's. A last component "mc0", in either case shown,
    // becomes "mc1" beside it, another name gets "_slot1" appended, and a trailing separator puts
    // "mc1" inside the folder itself.
    const Case cases[] = {
        {"/data/SAVES", "/data/SAVES_slot1"},
        {"/data/MC0", "/data/mc1"},
        {"/data/mc0", "/data/mc1"},
        {"/data/cards/", "/data/cards/mc1"},
    };
    for (const Case& c : cases) {
        RuntimePaths paths = saved;
        paths.memoryCardRoot = c.root;
        RuntimePaths::set(paths);
        EXPECT_EQ(mcHostFolder(1), fs::path(c.port1)) << c.root;
        EXPECT_EQ(mcHostFolder(0), fs::path(c.root).lexically_normal()) << c.root;
    }
    // No fixture restores the paths here. The checks above are EXPECTs, which do not leave the
    // test on failure, so this line is still reached.
    RuntimePaths::set(saved);
}

TEST_F(MemoryCardCalls, HostPathsStayInsideTheCardFolder) {
    fs::path host;
    EXPECT_TRUE(mcHostPathFor(0, "/", host));
    EXPECT_EQ(host, card(0).lexically_normal());
    EXPECT_TRUE(mcHostPathFor(1, "/SAVE/icon.sys", host));
    EXPECT_EQ(host, card(1) / "SAVE" / "icon.sys");

    // A component with a colon is refused wherever it stands in the name, and the output path is
    // emptied so that a stale host path from an earlier call cannot be used.
    EXPECT_FALSE(mcHostPathFor(0, "/C:/Windows", host));
    EXPECT_TRUE(host.empty());
    EXPECT_FALSE(mcHostPathFor(0, "/x:", host));

    // A link inside the card that leads out of it is never followed.
    fs::create_directories(temp.path() / "outside");
    // The link's name is an ordinary card name, so checking the text of the path is not enough;
    // the refusal depends on where the link leads.
    fs::create_directory_symlink(temp.path() / "outside", card(0) / "escape");
    EXPECT_FALSE(mcHostPathFor(0, "/escape/file", host));
    EXPECT_EQ(open("/escape/file", 0x0202), kMcNoEntry);
    EXPECT_EQ(mkdir("/escape/sub"), kMcNoEntry);
    // The error codes alone would not show whether a file or folder had been created through the
    // link before the refusal.
    EXPECT_TRUE(fs::is_empty(temp.path() / "outside"));
}

// Joining a component such as "C:" to a std::filesystem path can replace the whole path on systems
// with drive letters, so such names must be refused before the host is touched. "C:/x" has no
// leading slash and is joined to the current folder, which still leaves "C:" as a component.
TEST_F(MemoryCardCalls, DriveNameComponentTouchesNothing) {
    EXPECT_EQ(mkdir("/C:"), kMcNoEntry);
    EXPECT_EQ(mkdir("C:/x"), kMcNoEntry);
    EXPECT_EQ(open("/C:/save.bin", 0x0202), kMcNoEntry);
    EXPECT_EQ(chdir("/C:"), kMcNoEntry);
    EXPECT_EQ(remove("/C:"), kMcNoEntry);
    EXPECT_TRUE(fs::is_empty(card(0)));
}

// --- sync, info and the card-wide calls --------------------------------------

TEST_F(MemoryCardCalls, SyncCollectsEachResultOnce) {
    int32_t command = 0, result = 0;
    EXPECT_EQ(sync(command, result), -1);  // sceMcInit leaves nothing pending
    EXPECT_EQ(guest.read32(kSyncCommand), 0xAAAAAAAAu);  // nothing written

    // Called without mc(), which would already have collected the result that the next lines want
    // to see once and then no more.
    EXPECT_EQ(call(sceMcGetEntSpace, {}), 0);
    EXPECT_EQ(sync(command, result), 1);
    EXPECT_EQ(command, kMcCmdGetEntSpace);
    EXPECT_EQ(result, 1024);
    EXPECT_EQ(sync(command, result), -1);

    // Only the last of two calls is collected; null pointers are not written.
    call(sceMcGetInfo, {2, 0});
    // This result replaces the one for port 2, which is not a valid port. The sync with null
    // addresses then still answers 1 and uses the result up, so the sync after it finds nothing.
    call(sceMcMkdir, {0, 0, str("/DIR")});
    EXPECT_EQ(call(sceMcSync, {0, 0, 0}), 1);
    EXPECT_EQ(sync(command, result), -1);
    EXPECT_TRUE(fs::is_directory(card(0) / "DIR"));

    EXPECT_EQ(call(sceMcGetSlotMax), 1);
    EXPECT_EQ(call(sceMcChangeThreadPriority), 0);
    EXPECT_EQ(sync(command, result), -1);  // neither records anything
}

TEST_F(MemoryCardCalls, GetInfoReportsFormattedPortsAndRefusesOthers) {
    const CardInfo port0 = getInfo(0);
    EXPECT_EQ(port0.result, 0);
    EXPECT_EQ(port0.type, 2);
    EXPECT_EQ(port0.free, 8192);
    EXPECT_EQ(port0.format, 1);

    // The pairs are a port past the last one, a port of -1 seen as unsigned, and a valid port with
    // a slot other than 0.
    for (const auto& [port, slot] : {std::pair{2u, 0u}, std::pair{0xFFFFFFFFu, 0u}, std::pair{0u, 1u}}) {
        const CardInfo bad = getInfo(port, slot);
        EXPECT_EQ(bad.result, kMcNoEntry);
        EXPECT_EQ(bad.type, 0);
        EXPECT_EQ(bad.free, 0);
        EXPECT_EQ(bad.format, 0);
    }
}

TEST_F(MemoryCardCalls, UnformattedPortRefusesUntilInit) {
    // The folder gives the unformat call something to erase; the card folder itself must survive
    // it.
    fs::create_directories(card(1) / "OLD");
    EXPECT_EQ(format(sceMcUnformat, 1), 0);
    EXPECT_TRUE(fs::is_directory(card(1)));
    EXPECT_TRUE(fs::is_empty(card(1)));

    // An unformatted card is still reported as a card: the type stays 2 while free space and
    // format drop to 0.
    const CardInfo info = getInfo(1);
    EXPECT_EQ(info.result, kMcUnformatted);
    EXPECT_EQ(info.free, 0);
    EXPECT_EQ(info.format, 0);
    EXPECT_EQ(info.type, 2);
    EXPECT_EQ(mkdir("/A", 1), kMcUnformatted);
    EXPECT_EQ(open("/A", 0x0202, 1), kMcUnformatted);
    EXPECT_EQ(getInfo(0).result, 0);  // the other port is untouched

    call(sceMcEnd);  // keeps the flags
    EXPECT_EQ(getInfo(1).result, kMcUnformatted);
    // sceMcInit makes the port formatted again, whereas sceMcEnd above did not. The lines after it
    // show that sceMcFormat lifts the state as well, without a new init.
    call(sceMcInit);
    EXPECT_EQ(getInfo(1).result, 0);
    EXPECT_EQ(format(sceMcUnformat, 1), 0);
    EXPECT_EQ(format(sceMcFormat, 1), 0);
    EXPECT_EQ(getInfo(1).result, 0);
}

TEST_F(MemoryCardCalls, ChdirMovesOnlyIntoFolders) {
    fs::create_directories(card(0) / "A" / "B");
    std::ofstream(card(0) / "A" / "file.bin") << "x";
    std::string reported;

    EXPECT_EQ(chdir("/A", &reported), 0);
    EXPECT_EQ(reported, "/A");
    EXPECT_EQ(chdir("B", &reported), 0);
    EXPECT_EQ(reported, "/A/B");
    // From "/A/B" this resolves to "/A/file.bin", which exists but is a file. The move is refused
    // and the reported path is still the old folder.
    EXPECT_EQ(chdir("../file.bin", &reported), kMcNoEntry);
    EXPECT_EQ(reported, "/A/B");
    EXPECT_EQ(chdir("/missing", &reported), kMcNoEntry);
    EXPECT_EQ(reported, "/A/B");
    // An empty path keeps the current folder and succeeds, so it works as a query for where the
    // port stands.
    EXPECT_EQ(chdir("", &reported), 0);
    EXPECT_EQ(reported, "/A/B");

    // Port 3 has no current folder to report, so the path written back is "/" and not the "/A/B"
    // of port 0.
    EXPECT_EQ(chdir("/A", &reported, 3), kMcNoEntry);
    EXPECT_EQ(reported, "/");

    // Relative paths of the other calls start from the current folder.
    EXPECT_EQ(mkdir("C"), 0);
    EXPECT_TRUE(fs::is_directory(card(0) / "A" / "B" / "C"));
    EXPECT_EQ(mcDebugSnapshot().ports[0].currentDirectory, "/A/B");
}

TEST_F(MemoryCardCalls, MkdirResults) {
    std::ofstream(card(0) / "file") << "x";
    // Parents are not created on the way: "/A/B" fails while "/A" is missing and succeeds further
    // down, once "/A" has been made.
    EXPECT_EQ(mkdir("/A/B"), kMcNoEntry);
    EXPECT_FALSE(fs::exists(card(0) / "A"));
    // A file in the way gives kMcRefused, both as the target and as the parent, which sets it
    // apart from a parent that is missing.
    EXPECT_EQ(mkdir("/file"), kMcRefused);
    EXPECT_EQ(mkdir("/file/sub"), kMcRefused);
    EXPECT_EQ(mkdir("/A"), 0);
    // Making a folder that already exists counts as success, and so does the root below.
    EXPECT_EQ(mkdir("/A"), 0);
    EXPECT_EQ(mkdir("/A/B"), 0);
    EXPECT_TRUE(fs::is_directory(card(0) / "A" / "B"));
    EXPECT_EQ(mkdir("/"), 0);
}

TEST_F(MemoryCardCalls, DeleteResults) {
    fs::create_directories(card(0) / "FULL");
    std::ofstream(card(0) / "FULL" / "data") << "x";
    fs::create_directories(card(0) / "EMPTY");

    EXPECT_EQ(remove("/"), kMcNoEntry);
    EXPECT_EQ(remove("/missing"), kMcNoEntry);
    // Deletion does not descend into folders. The same call succeeds three lines later, after the
    // only entry has been removed.
    EXPECT_EQ(remove("/FULL"), kMcNotEmpty);
    EXPECT_EQ(remove("/FULL/data"), 0);
    EXPECT_FALSE(fs::exists(card(0) / "FULL" / "data"));
    EXPECT_EQ(remove("/FULL"), 0);
    EXPECT_EQ(remove("/EMPTY"), 0);
    EXPECT_TRUE(fs::is_empty(card(0)));
}

TEST_F(MemoryCardCalls, RenameTakesAFullCardPath) {
    fs::create_directories(card(0) / "A");
    std::ofstream(card(0) / "A" / "x") << "save";

    // The new name is not taken relative to the source's folder: with the current folder at the
    // root, "y" lands at the top of the card and not beside x in "/A".
    EXPECT_EQ(rename("/A/x", "y"), 0);
    EXPECT_EQ(hostFile(card(0) / "y"), "save");
    EXPECT_FALSE(fs::exists(card(0) / "A" / "x"));

    // The source was moved away above, so it is missing now. The next line has a valid source but
    // a target whose parent does not exist, and gives the same code.
    EXPECT_EQ(rename("/A/x", "/z"), kMcNoEntry);
    EXPECT_EQ(rename("/y", "/missing/y"), kMcNoEntry);
    EXPECT_EQ(rename("/", "/B"), kMcRefused);
    EXPECT_EQ(rename("/A", "/B"), 0);
    EXPECT_TRUE(fs::is_directory(card(0) / "B"));
}

TEST_F(MemoryCardCalls, SetFileInfoOnlyTestsTheEntry) {
    std::ofstream(card(0) / "f") << "x";
    // The extra arguments change nothing that is checked here: the call succeeds because "/f"
    // exists, and the file's content stays as it was.
    EXPECT_EQ(mc(sceMcSetFileInfo, kMcCmdSetFileInfo, {0, 0, str("/f"), 0x12345678, 0}), 0);
    EXPECT_EQ(mc(sceMcSetFileInfo, kMcCmdSetFileInfo, {0, 0, str("/g")}), kMcNoEntry);
    EXPECT_EQ(hostFile(card(0) / "f"), "x");
}

// --- format and unformat -----------------------------------------------------

TEST_F(MemoryCardCalls, FormatErasesOnlyItsOwnCard) {
    fs::create_directories(card(0) / "SAVE" / "deep");
    std::ofstream(card(0) / "SAVE" / "deep" / "data") << "x";
    std::ofstream(card(1) / "keep") << "other card";
    fs::create_directories(temp.path() / "outside");
    std::ofstream(temp.path() / "outside" / "file") << "kept";
    fs::create_directory_symlink(temp.path() / "outside", card(0) / "link");

    // One file is opened on each card, and port 0 is moved out of its root, so that the snapshot
    // after the format can show which state was reset and which was kept.
    const int32_t fd0 = open("/SAVE/deep/data", 0x0001);
    const int32_t fd1 = open("/keep", 0x0001, 1);
    ASSERT_GT(fd0, 0);
    ASSERT_GT(fd1, 0);
    EXPECT_EQ(chdir("/SAVE"), 0);

    EXPECT_EQ(format(sceMcFormat, 0), 0);
    EXPECT_TRUE(fs::is_directory(card(0)));
    EXPECT_TRUE(fs::is_empty(card(0)));
    EXPECT_EQ(hostFile(temp.path() / "outside" / "file"), "kept");  // links are removed as links
    EXPECT_EQ(hostFile(card(1) / "keep"), "other card");

    const McDebugSnapshot snapshot = mcDebugSnapshot();
    EXPECT_EQ(snapshot.ports[0].currentDirectory, "/");
    ASSERT_EQ(snapshot.openFiles.size(), 1u);  // only port 0's files were closed
    EXPECT_EQ(snapshot.openFiles[0].descriptor, fd1);
    // The format has already closed this descriptor, so the number is unknown by now.
    EXPECT_EQ(close(fd0), kMcNoEntry);

    EXPECT_EQ(format(sceMcFormat, 2), kMcNoEntry);
    EXPECT_EQ(mc(sceMcFormat, kMcCmdFormat, {0, 1}), kMcNoEntry);
}

TEST_F(MemoryCardCalls, FormatKeepsTheOtherCardInsideItsFolder) {
    // A card root ending with a separator holds port 1's card as "mc1".
    RuntimePaths paths = RuntimePaths::get();
    // The separator has to be added as text, since it is what makes port 1's folder a child of
    // port 0's.
    paths.memoryCardRoot = (temp.path() / "cards").string() + "/";
    RuntimePaths::set(paths);
    // The fixture ran its init on the old root. Running it again prepares the folders of the new
    // one, which the two files below are written into.
    call(sceMcInit);
    std::ofstream(temp.path() / "cards" / "mine") << "x";
    std::ofstream(temp.path() / "cards" / "mc1" / "theirs") << "y";

    // Erasing port 0 must skip "mc1" although it is an entry of the folder being cleared.
    EXPECT_EQ(format(sceMcFormat, 0), 0);
    EXPECT_FALSE(fs::exists(temp.path() / "cards" / "mine"));
    EXPECT_EQ(hostFile(temp.path() / "cards" / "mc1" / "theirs"), "y");
}

TEST_F(MemoryCardCalls, FormatRefusesCardFoldersThatHoldOtherFolders) {
    const RuntimePaths base = RuntimePaths::get();
    const char* oldHome = std::getenv("HOME");
    // The text is copied because setenv may invalidate the pointer from getenv. After that,
    // oldHome only tells whether the variable was set at all.
    const std::string savedHome = oldHome ? oldHome : "";
    fs::create_directories(temp.path() / "home" / "user");
    std::ofstream(temp.path() / "home" / "user" / "precious") << "keep";
    setenv("HOME", (temp.path() / "home" / "user").c_str(), 1);

    struct Case {
        fs::path root;
        const char* why;
    };
    const Case cases[] = {
        {temp.path() / "home" / "user", "the home folder"},
        {temp.path() / "home", "holds the home folder"},
        {temp.path() / "home" / "user" / ".." / "user", "the home folder, not in normal form"},
    };
    // A refused unformat must also leave the port marked as formatted, otherwise later calls would
    // fail on a card that was never erased.
    for (const Case& c : cases) {
        RuntimePaths paths = base;
        paths.memoryCardRoot = c.root;
        RuntimePaths::set(paths);
        EXPECT_EQ(format(sceMcFormat, 0), kMcNoEntry) << c.why;
        EXPECT_EQ(format(sceMcUnformat, 0), kMcNoEntry) << c.why;
        EXPECT_TRUE(mcDebugSnapshot().ports[0].formatted) << c.why;
    }
    EXPECT_EQ(hostFile(temp.path() / "home" / "user" / "precious"), "keep");
    // An unset variable and an empty one are different states, so each is restored in its own way.
    if (oldHome) {
        setenv("HOME", savedHome.c_str(), 1);
    } else {
        unsetenv("HOME");
    }

    // The game's own folder: a card root above the loaded executable.
    RuntimePaths paths = base;
    paths.elfPath = temp.path() / "game" / "GAME.ELF";
    paths.baseFolder = temp.path() / "game";
    // The root is the parent of the game folder, so erasing the card would take the executable
    // with it. HOME is back to its old value by now and plays no part in this case.
    paths.memoryCardRoot = temp.path();
    fs::create_directories(temp.path() / "game");
    std::ofstream(paths.elfPath) << "elf";
    RuntimePaths::set(paths);
    EXPECT_EQ(format(sceMcFormat, 0), kMcNoEntry);
    EXPECT_EQ(hostFile(temp.path() / "game" / "GAME.ELF"), "elf");
}

// --- snapshot and request numbers --------------------------------------------

TEST_F(MemoryCardCalls, SnapshotCopiesTheState) {
    std::ofstream(card(0) / "a") << "1";
    std::ofstream(card(1) / "b") << "2";
    const int32_t fd1 = open("/a", 0x0001);
    const int32_t fd2 = open("/b", 0x0001, 1);
    // Opening "/a" a second time gives a descriptor of its own, so closing fd1 leaves this one
    // open.
    const int32_t fd3 = open("/a", 0x0001);
    ASSERT_EQ(close(fd1), 0);

    const McDebugSnapshot snapshot = mcDebugSnapshot();
    // Numbers keep counting upwards: fd1 is closed, yet the next descriptor follows fd3. The open
    // files are listed in ascending order, fd2 before fd3.
    EXPECT_EQ(snapshot.nextDescriptor, fd3 + 1);
    // mc() has already collected the result of the close, but the snapshot still shows it as the
    // last command.
    EXPECT_EQ(snapshot.lastCommand, kMcCmdClose);
    EXPECT_EQ(snapshot.lastResult, 0);
    EXPECT_EQ(snapshot.ports[0].port, 0);
    EXPECT_EQ(snapshot.ports[1].port, 1);
    EXPECT_EQ(snapshot.ports[1].cardFolder, card(1));
    EXPECT_TRUE(snapshot.ports[1].formatted);
    ASSERT_EQ(snapshot.openFiles.size(), 2u);
    EXPECT_EQ(snapshot.openFiles[0].descriptor, fd2);
    EXPECT_EQ(snapshot.openFiles[0].port, 1);
    EXPECT_EQ(snapshot.openFiles[0].hostPath, card(1) / "b");
    EXPECT_EQ(snapshot.openFiles[1].descriptor, fd3);
}

TEST(MemoryCardRequests, NumbersOfTheIopServer) {
    EXPECT_EQ(mcRequestHandler(0), &sceMcInit);
    EXPECT_EQ(mcRequestHandler(2), &sceMcOpen);
    EXPECT_EQ(mcRequestHandler(7), &sceMcFlush);
    EXPECT_EQ(mcRequestHandler(9), &sceMcGetDir);
    EXPECT_EQ(mcRequestHandler(12), &sceMcFormat);
    EXPECT_EQ(mcRequestHandler(14), &sceMcMkdir);
    // A number without a handler gives a null pointer, so callers have to test the answer before
    // calling through it.
    EXPECT_EQ(mcRequestHandler(15), nullptr);
    EXPECT_EQ(mcRequestHandler(0xFFFFFFFF), nullptr);
}

}  // namespace

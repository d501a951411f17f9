/*
 * Checks the way from a guest path text to a host path. parseGuestPath splits the text into a
 * kind, a device and a cleaned path, and resolveGuestHostPath puts that path below the root of its
 * device, or refuses and leaves the output empty. The resolving tests work on real directories,
 * because matching of case and following of links depend on what the disk holds. The last test
 * covers the process-wide RuntimePaths, from which the roots are copied.
 */
#include "runtime/guest_path.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/runtime_paths.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// One guest text and its expected parse. An unknown kind goes with an empty device and an empty
// path.
struct ParseCase {
    const char* text;
    int32_t kind;
    const char* device;
    const char* path;
};

TEST(GuestPathParse, DevicesCaseVersionsAndNativePaths) {
    // Devices match in any case and come out in lower case, while the path keeps its case.
    // Backslashes become slashes and leading ones are dropped, except in native paths. A text
    // without a colon counts as a disc path on cdrom0.
    const ParseCase cases[] = {
        {"HOST0:Logs\\A.TXT", kGuestPathHost, "host0", "Logs/A.TXT"},
        {"Host:log.txt", kGuestPathHost, "host", "log.txt"},
        {"host0:", kGuestPathHost, "host0", ""},
        {"cdrom0:\\DATA\\FILE.BIN;1", kGuestPathDisc, "cdrom0", "DATA/FILE.BIN"},
        {"CDROM:FILE.BIN", kGuestPathDisc, "cdrom", "FILE.BIN"},
        {"FILE.BIN", kGuestPathDisc, "cdrom0", "FILE.BIN"},
        {"/FILE.BIN", kGuestPathDisc, "cdrom0", "FILE.BIN"},
        {"\\\\DATA\\x", kGuestPathDisc, "cdrom0", "DATA/x"},
        {"mc0:/SAVE/icon.sys", kGuestPathMemoryCard, "mc0", "SAVE/icon.sys"},
        {"MC0:save", kGuestPathMemoryCard, "mc0", "save"},
        {"rom0:ROMVER", kGuestPathRom, "rom0", "ROMVER"},
        {"mc1:/SAVE/icon.sys", kGuestPathUnknown, "", ""},
        {"cdrom1:x", kGuestPathUnknown, "", ""},
        {"host1:x", kGuestPathUnknown, "", ""},
        {"x:y", kGuestPathUnknown, "", ""},
        {"", kGuestPathUnknown, "", ""},
        // ISO9660 version: only ";digits" at the last ';' is cut.
        {"a;x", kGuestPathDisc, "cdrom0", "a;x"},
        {"a;", kGuestPathDisc, "cdrom0", "a;"},
        {"a;1;2", kGuestPathDisc, "cdrom0", "a;1"},
        {"a;12", kGuestPathDisc, "cdrom0", "a"},
        // Drive-letter paths are native and kept whole; others with ':' are unknown.
        {"C:\\Games\\x.bin", kGuestPathNative, "native", "C:\\Games\\x.bin"},
        {"c:/x", kGuestPathNative, "native", "c:/x"},
        {"C:x", kGuestPathUnknown, "", ""},
        {"1:\\x", kGuestPathUnknown, "", ""},
    };
    for (const ParseCase& c : cases) {
        const GuestPath parsed = parseGuestPath(c.text);
        EXPECT_EQ(parsed.kind, c.kind) << c.text;
        EXPECT_EQ(parsed.device, c.device) << c.text;
        EXPECT_EQ(parsed.path, c.path) << c.text;
    }
}

TEST(GuestPathParse, TakesAByteStringWithoutTerminator) {
    const char text[] = {'h', 'o', 's', 't', ':', 'a', 'b', 'X'};
    // The array has no terminating zero, and length 7 leaves out the X, so the result is right
    // only if the parser stops at the given length.
    EXPECT_EQ(parseGuestPath(text, 7).path, "ab");
    // A null text is unknown even when the length claims three bytes.
    EXPECT_EQ(parseGuestPath(nullptr, 3).kind, kGuestPathUnknown);
}

TEST(GuestPathModuleName, LowerCaseFileNameWithoutIrx) {
    // The module name is the last piece of the path in lower case, with the disc version cut
    // before the ending: SIO2MAN.IRX;1 becomes SIO2MAN.IRX and then sio2man. A name that is only
    // ".irx" stays whole, and an unknown device gives an empty name.
    EXPECT_EQ(moduleNameFromPath("host0:modules/LIBSD.IRX"), "libsd");
    EXPECT_EQ(moduleNameFromPath("cdrom0:\\MODULES\\SIO2MAN.IRX;1"), "sio2man");
    EXPECT_EQ(moduleNameFromPath("rom0:SIO2MAN"), "sio2man");
    EXPECT_EQ(moduleNameFromPath("C:\\mods\\PADMAN.IRX"), "padman");
    EXPECT_EQ(moduleNameFromPath("rom0:.irx"), ".irx");
    EXPECT_EQ(moduleNameFromPath("x:y"), "");
}

TEST(GuestPathSplit, DropsEmptyPiecesKeepsDots) {
    using V = std::vector<std::string>;
    EXPECT_EQ(ps2_stubs::splitGuestPathComponents("/a//b\\c/"), (V{"a", "b", "c"}));
    // Splitting does not resolve dots, so a caller still sees every step up and has to deal with
    // it.
    EXPECT_EQ(ps2_stubs::splitGuestPathComponents("./x/.."), (V{".", "x", ".."}));
    EXPECT_TRUE(ps2_stubs::splitGuestPathComponents("").empty());
    EXPECT_TRUE(ps2_stubs::splitGuestPathComponents("/").empty());
}

class GuestPathResolve : public ::testing::Test {
protected:
    // The three roots are siblings in one temporary directory, so a path that climbs out of one
    // root would not pass for a path inside it.
    GuestPathResolve() {
        roots.hostRoot = temp.path() / "host";
        roots.discFilesRoot = temp.path() / "disc";
        roots.memoryCardRoot = temp.path() / "mc0";
        for (const fs::path& root : {roots.hostRoot, roots.discFilesRoot, roots.memoryCardRoot}) {
            fs::create_directories(root);
        }
    }

    // The resolved path relative to its root, or "<refused>".
    std::string resolve(const std::string& guest) {
        fs::path host;
        const bool ok = resolveGuestHostPath(guest, roots, host);
        if (!ok) {
            // A refusal has to clear the output too, so that no half-built path is left for a
            // caller to use.
            EXPECT_TRUE(host.empty()) << guest;
            return "<refused>";
        }
        // The root is part of the returned text, which is why the tests build their expectations
        // from the root strings.
        return host.string();
    }

    vektest::TempDir temp;
    HostPathRoots roots;
};

TEST_F(GuestPathResolve, EachDeviceBelowItsRoot) {
    const std::string host = roots.hostRoot.string();
    const std::string disc = roots.discFilesRoot.string();
    const std::string card = roots.memoryCardRoot.string();
    // Dots are resolved step by step below the root: a/./b/../c goes a, a/b, a, a/c. In a/../../b
    // the second step up would leave the root, so the whole path is refused. A device with no path
    // gives the root itself, and a server-style name is just a folder below it.
    const struct {
        const char* guest;
        std::string expected;
    } cases[] = {
        {"host:a/./b/../c", host + "/a/c"},
        {"host0:a/../b", host + "/b"},
        {"host0:", host},
        {"HOST:\\\\server\\share\\x", host + "/server/share/x"},
        {"cdrom0:\\DATA\\FILE.BIN;1", disc + "/DATA/FILE.BIN"},
        {"cdrom:x.bin", disc + "/x.bin"},
        {"FILE.BIN", disc + "/FILE.BIN"},
        {"mc0:/SAVE/icon.sys", card + "/SAVE/icon.sys"},
        // Climbing above a root, drives, rom0:, native and unknown devices.
        {"host:../b", "<refused>"},
        {"mc0:a/../../b", "<refused>"},
        {"cdrom0:a/../../b", "<refused>"},
        {"../outside.bin", "<refused>"},
        {"host:C:/x", "<refused>"},
        {"host:c:x", "<refused>"},
        {"rom0:ROMVER", "<refused>"},
        {"C:\\x", "<refused>"},
        {"mc1:x", "<refused>"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve(c.guest), c.expected) << c.guest;
}

TEST_F(GuestPathResolve, EmptyRootRefuses) {
    // A device whose root is empty has no place on the host, so even a plain file name is refused.
    roots.memoryCardRoot.clear();
    EXPECT_EQ(resolve("mc0:x"), "<refused>");
}

TEST_F(GuestPathResolve, MatchesHostCaseAndKeepsMissingTail) {
    fs::create_directories(roots.discFilesRoot / "Data");
    temp.write("disc/Data/File.Bin", "x");
    const std::string disc = roots.discFilesRoot.string();
    EXPECT_EQ(resolve("cdrom0:\\DATA\\FILE.BIN;1"), disc + "/Data/File.Bin");
    EXPECT_EQ(resolve("data/file.bin"), disc + "/Data/File.Bin");
    // Each piece is matched against the real entries while they exist: DATA finds Data. NEW has no
    // match, so it and everything after it stay as the guest wrote them.
    EXPECT_EQ(resolve("DATA/NEW/x.txt"), disc + "/Data/NEW/x.txt");
}

TEST_F(GuestPathResolve, SymbolicLinkOutOfTheRootIsRefused) {
    fs::create_directories(temp.path() / "outside");
    fs::create_directory_symlink(temp.path() / "outside", roots.hostRoot / "out");
    // A relative link target counts from the folder holding the link, so this one climbs from the
    // host root to above the temporary directory.
    fs::create_directory_symlink("../../outside", roots.hostRoot / "Up");
    // The target does not exist, yet the link must be refused: creating a file through it would
    // put the file outside the root.
    fs::create_symlink(temp.path() / "outside" / "missing.txt", roots.hostRoot / "dangling");
    fs::create_directories(roots.hostRoot / "real");
    fs::create_directory_symlink("real", roots.hostRoot / "alias");

    EXPECT_EQ(resolve("host:out/x.txt"), "<refused>");
    // The name is matched without regard to case before the link is judged, so OUT must not slip
    // past as a missing file.
    EXPECT_EQ(resolve("host:OUT"), "<refused>");
    EXPECT_EQ(resolve("host:up/x"), "<refused>");
    EXPECT_EQ(resolve("host:dangling"), "<refused>");
    // A link that stays inside the root is followed.
    EXPECT_EQ(resolve("host:Alias/x"), (roots.hostRoot / "alias" / "x").string());
}

TEST(GuestPathRoots, CopiedFromRuntimePathsAtEachCall) {
    const RuntimePaths saved = RuntimePaths::get();
    vektest::TempDir temp;
    RuntimePaths paths = saved;
    paths.hostRoot = temp.path() / "h";
    paths.discFilesRoot = temp.path() / "d";
    paths.memoryCardRoot = temp.path() / "m";
    RuntimePaths::set(paths);
    const HostPathRoots roots = ps2_syscalls::copyHostPathRoots();
    // The process-wide paths are put back before the checks. The copied roots must still hold the
    // temporary values after that.
    RuntimePaths::set(saved);
    EXPECT_EQ(roots.hostRoot, temp.path() / "h");
    EXPECT_EQ(roots.discFilesRoot, temp.path() / "d");
    EXPECT_EQ(roots.memoryCardRoot, temp.path() / "m");
}

}  // namespace

// The virtual disc built from a host folder: its layout, its records, the
// image it makes as another ISO 9660 reader lists it, and the same file bytes
// through a genisoimage image and through the virtual disc.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "iop/cdvdman.h"
#include "iop/memory.h"
#include "iop/thread_manager.h"
#include "iop/iso9660_names.h"
#include "tests/iop/disc_host.h"
#include "tests/support/temp_dir.h"

namespace {

using kovu::iop::detail::IopCdvdman;
using kovu::iop::detail::IopMemory;
using kovu::iop::detail::IopThreadManager;
using kovu::iop::detail::VirtualDisc;
using kovu::iop::detail::VirtualDiscEntry;

// A cdvdman with a host, memory and threads of its own, so two discs can be compared in one test.
// The members it is built from must be declared before it.
struct Disc {
    vektest::DiscHost host;
    IopMemory memory;
    IopThreadManager threads{memory};
    IopCdvdman cdvdman{host, memory, threads};

    // The paths are set after cdvdman has been constructed, so it can see them only when it reads
    // the host later, on first use of the disc.
    explicit Disc(const std::filesystem::path& folder, const std::string& image = {}) {
        host.discFiles = folder.string();
        host.discImage = image;
    }
    std::vector<uint8_t> sector(uint32_t n) {
        // The 0xCC fill shows up any byte that the read left unwritten, which a zeroed buffer
        // would hide.
        std::vector<uint8_t> bytes(2048, 0xCC);
        EXPECT_TRUE(cdvdman.readDiscSector(n, bytes.data())) << "sector " << n;
        return bytes;
    }
    // The whole virtual disc as one file.
    void writeImage(const std::filesystem::path& path) {
        std::ofstream out(path, std::ios::binary);
        // The virtual disc must have been built successfully before this; a null result is not
        // checked here.
        for (uint32_t s = 0; s < cdvdman.virtualDisc()->volumeSectors(); ++s) {
            const auto bytes = sector(s);
            out.write(reinterpret_cast<const char*>(bytes.data()), 2048);
        }
    }
    // The file bytes at a guest path, found by the search and read whole.
    std::string fileBytes(const std::string& guestPath) {
        memory.writeBlock(0x1000, guestPath.c_str(), static_cast<uint32_t>(guestPath.size() + 1));
        // Both failure texts begin with '<', which a test can tell from the contents of its own
        // files.
        if (!cdvdman.searchFile(0x2000, 0x1000)) return "<not found>";
        // The search leaves its record at 0x2000, with the first sector at +0 and the size in
        // bytes at +4.
        const uint32_t extent = memory.read32(0x2000);
        const uint32_t size = memory.read32(0x2004);
        // Rounds up to whole sectors: 5000 bytes give 7047 / 2048 = 3.
        const uint32_t sectors = (size + 2047) / 2048;
        // Clears what an earlier file left in the buffer, so old bytes cannot pass for a complete
        // read.
        memory.zeroBlock(0x10000, sectors * 2048);
        if (!cdvdman.readSectors(extent, sectors, 0x10000)) return "<read failed>";
        // Cuts the result to the file's size and so drops the padding of the last sector.
        std::string bytes(size, '\0');
        memory.readBlock(0x10000, bytes.data(), size);
        return bytes;
    }
};

// Copies instead of casting because offsets such as 158 are not aligned. The bytes are taken in
// host order, so the result is right on a little-endian host.
uint32_t le32(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

struct Listed {
    uint32_t extent;
    uint32_t size;
    // Lets whole listings be compared as maps with a single EXPECT_EQ.
    bool operator==(const Listed&) const = default;
};

// "isoinfo -l" as name -> extent and size, for every directory.
std::map<std::string, Listed> isoinfoListing(const std::filesystem::path& image, bool& ran) {
    std::map<std::string, Listed> listed;
    // The shell sees the path in single quotes, so the path itself must not contain one.
    const std::string command = "isoinfo -l -i '" + image.string() + "' 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    ran = pipe != nullptr;
    if (!pipe) return listed;
    std::string directory;
    char line[512];
    while (std::fgets(line, sizeof(line), pipe)) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        if (text.rfind("Directory listing of ", 0) == 0) {
            // The heading's fixed text is 21 characters long. What follows is the prefix for the
            // names after it, as in "/A/" + "C.BIN;1".
            directory = text.substr(21);
            continue;
        }
        const size_t open = text.find('[');
        const size_t close = text.find(']');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::string name = text.substr(close + 1);
        // A name of blanks alone ends up empty without an exception: npos as a count erases
        // everything, and npos + 1 wraps to 0.
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        if (name == "." || name == "..") continue;
        std::istringstream fields(text.substr(0, open));
        std::vector<std::string> words;
        for (std::string w; fields >> w;) words.push_back(w);
        // mode, user, group, links, size, date [ extent flags ]
        const uint32_t size = static_cast<uint32_t>(std::stoul(words.at(4)));
        // stoul skips leading blanks and stops at the first character that is no digit, so the
        // flags after the extent do no harm.
        const uint32_t extent = static_cast<uint32_t>(std::stoul(text.substr(open + 1)));
        listed[directory + name] = {extent, size};
    }
    // popen succeeds even without isoinfo, because the shell itself starts. Only the exit status
    // tells whether the tool ran.
    ran = pclose(pipe) == 0;
    return listed;
}

TEST(VirtualDisc, SmallTreeTakesSectorsTwentyToTwentyFourAndIsoinfoListsIt) {
    vektest::TempDir dir;
    dir.write("b.txt", "bee");
    dir.write("a.txt", "ay!!");
    dir.write("A/c.bin", "cc");
    Disc disc(dir.path());
    VirtualDisc* built = disc.cdvdman.virtualDisc();
    ASSERT_NE(built, nullptr);

    struct Expected {
        const char* name;
        uint32_t sector;
        uint32_t size;
    };
    const std::vector<VirtualDiscEntry>& entries = built->entries();
    // Every directory and every file here takes one whole sector, however few bytes it holds. The
    // contents of folder A come before the root's next entry, so C.BIN has index 2 and the root's
    // children are 1, 3 and 4.
    const std::array<Expected, 5> expected{{{"", 20, 2048}, {"A", 21, 2048}, {"C.BIN;1", 22, 2},
                                            {"A.TXT;1", 23, 4}, {"B.TXT;1", 24, 3}}};
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entries[i].imageName, expected[i].name);
        EXPECT_EQ(entries[i].firstSector, expected[i].sector) << expected[i].name;
        EXPECT_EQ(entries[i].size, expected[i].size) << expected[i].name;
    }
    EXPECT_EQ(entries[0].children, (std::vector<uint64_t>{1, 3, 4}));
    // The contents end at sector 24, yet the volume has 32 sectors, the same as for an empty
    // folder.
    EXPECT_EQ(built->volumeSectors(), 32u);

    const auto descriptor = disc.sector(16);
    EXPECT_EQ(descriptor[0], 1);
    EXPECT_EQ(std::memcmp(descriptor.data() + 1, "CD001", 5), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(descriptor.data() + 40), 32),
              "KOVU VIRTUAL DISC               ");
    EXPECT_EQ(le32(descriptor, 80), 32u);
    EXPECT_EQ(le32(descriptor, 156 + 2), 20u);
    EXPECT_EQ(descriptor[881], 1);
    EXPECT_EQ(disc.sector(17)[0], 255);
    // The last sector holds no entry and must read as zeros, not as the 0xCC that sector() filled
    // in.
    EXPECT_EQ(disc.sector(31), std::vector<uint8_t>(2048, 0));
    std::vector<uint8_t> past(2048);
    EXPECT_FALSE(disc.cdvdman.readDiscSector(32, past.data()));

    // The image goes to a separate folder, so it does not become part of the tree it is made from.
    vektest::TempDir out;
    disc.writeImage(out / "virtual.iso");
    bool ran = false;
    const auto listed = isoinfoListing(out / "virtual.iso", ran);
    // The skip comes after the checks on the sectors, so those are made even without the tool.
    if (!ran) GTEST_SKIP() << "isoinfo is not installed (setup.sh installs genisoimage)";
    const std::map<std::string, Listed> want{{"/A", {21, 2048}},
                                             {"/A.TXT;1", {23, 4}},
                                             {"/B.TXT;1", {24, 3}},
                                             {"/A/C.BIN;1", {22, 2}}};
    EXPECT_EQ(listed, want);
}

TEST(VirtualDisc, SixtyNamesOfThirtyTwoBytesFillTwoSectorsWithoutCrossing) {
    vektest::TempDir dir;
    for (int i = 0; i < 60; ++i) {
        char name[40];
        std::snprintf(name, sizeof(name), "F%025d.BIN", i);  // 32 bytes with ";1"
        dir.write(name, "x");
    }
    Disc disc(dir.path());
    VirtualDisc* built = disc.cdvdman.virtualDisc();
    ASSERT_NE(built, nullptr);
    ASSERT_EQ(built->entries()[1].imageName.size(), 32u);
    // A child record takes 33 + 32 bytes and one of padding, 66 in all. The records for the folder
    // itself and its parent take 34 each, so 68 + 30 * 66 = 2048 fills the first sector exactly
    // and the other 30 children need a second one.
    EXPECT_EQ(built->entries()[0].size, 4096u);
    const auto first = disc.sector(20);
    const auto second = disc.sector(21);
    EXPECT_EQ(first[68 + 29 * 66], 66);  // the 30th child record ends at byte 2048
    EXPECT_EQ(second[0], 66);
    EXPECT_EQ(second[29 * 66], 66);
    // Byte 1980 follows the last record; a zero length there marks the end of the records.
    EXPECT_EQ(second[30 * 66], 0);
    EXPECT_EQ(built->entries()[1].firstSector, 22u);
}

TEST(VirtualDisc, EmptyFolderGivesTheSmallestVolume) {
    vektest::TempDir dir;
    Disc disc(dir.path());
    VirtualDisc* built = disc.cdvdman.virtualDisc();
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->volumeSectors(), 32u);
    const auto root = disc.sector(20);
    EXPECT_EQ(root[0], 34);
    // Only the records for the folder itself and its parent are present, 34 bytes each, and byte
    // 68 ends the list. The size field still counts the whole sector.
    EXPECT_EQ(root[34], 34);
    EXPECT_EQ(root[68], 0);
    EXPECT_EQ(le32(root, 10), 2048u);
}

TEST(VirtualDisc, WalkLeavesOutLinksAndRenamesHighBytes) {
    vektest::TempDir outside;
    // Kept in another folder, so this file could get into the disc only through one of the links.
    outside.write("secret.txt", "outside");
    vektest::TempDir dir;
    // The last letter is two bytes in UTF-8, and each becomes an underscore of its own.
    dir.write("caf\xc3\xa9.txt", "x");
    std::filesystem::create_symlink(outside / "secret.txt", dir / "link.txt");
    std::filesystem::create_directory_symlink(outside.path(), dir / "out");
    // A folder whose name would read as the parent record's identifier.
    std::filesystem::create_directory(dir / "\x01");
    Disc disc(dir.path());
    VirtualDisc* built = disc.cdvdman.virtualDisc();
    ASSERT_NE(built, nullptr);
    ASSERT_EQ(built->entries().size(), 2u);
    EXPECT_EQ(built->entries()[1].imageName, "CAF__.TXT;1");
    // A single line, for the folder named by byte 1: the links are left out without a message.
    ASSERT_EQ(disc.host.logs.size(), 1u);
    EXPECT_NE(disc.host.logs[0].text.find("its name cannot be held in a directory record"), std::string::npos);
}

TEST(VirtualDisc, MissingFolderFailsOnceUntilReset) {
    vektest::TempDir dir;
    Disc disc(dir.path() / "missing");
    EXPECT_EQ(disc.cdvdman.virtualDisc(), nullptr);
    // With the folder now in place, a new walk would succeed, so the next null shows that the
    // failure is remembered.
    std::filesystem::create_directory(dir.path() / "missing");
    EXPECT_EQ(disc.cdvdman.virtualDisc(), nullptr);  // the failed attempt is not repeated
    disc.cdvdman.reset();
    EXPECT_NE(disc.cdvdman.virtualDisc(), nullptr);
}

TEST(VirtualDisc, SameFileBytesThroughAGenisoimageImageAndTheVirtualDisc) {
    vektest::TempDir dir;
    std::string big(5000, '\0');
    // Since 7 is odd, the pattern runs through all 256 byte values, zero included, so a copy that
    // stopped at a zero byte would show.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    dir.write("DATA/BIG.BIN", big);
    dir.write("DATA/SUB/SMALL.TXT", "small");
    dir.write("TOP.TXT", "top level");
    vektest::TempDir out;
    const std::string command = "genisoimage -quiet -o '" + (out / "disc.iso").string() + "' '" +
                                dir.path().string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "genisoimage is not installed (setup.sh installs it)";

    // The folder given here does not exist, so these bytes can come only from the image.
    Disc fromImage(dir.path() / "no-such-folder", (out / "disc.iso").string());
    Disc fromVirtual(dir.path());
    // Three ways to write a path: device, backslashes and version; lower case with slashes and no
    // version; and a bare name in the root.
    for (const std::string path : {"cdrom0:\\DATA\\BIG.BIN;1", "cdrom0:/data/sub/small.txt", "TOP.TXT"}) {
        const std::string viaImage = fromImage.fileBytes(path);
        EXPECT_EQ(viaImage, fromVirtual.fileBytes(path)) << path;
        // Two equal failure texts would pass the comparison above. None of the three files begins
        // with '<'.
        EXPECT_NE(viaImage.front(), '<') << path;
    }
    EXPECT_EQ(fromVirtual.fileBytes("DATA/BIG.BIN"), big);
}

}  // namespace

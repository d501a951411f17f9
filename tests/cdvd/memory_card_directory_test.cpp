/*
 * Checks what sceMcGetDir writes into guest memory when it lists a folder of an emulated memory
 * card. The plain tests cover the two helpers, the wildcard match and the filling of one 64-byte
 * entry. The fixture's tests create host files under the card's folder, call the handler with a
 * path or pattern, and decode the table it leaves at kTable. The result of getDir is an entry
 * count or an error code, and that count tells entries() and names() how much of the table to
 * decode.
 */
#include "cdvd/memory_card_directory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "cdvd/fio_date_time.h"
#include "cdvd/memory_card.h"
#include "tests/cdvd/memory_card_fixture.h"

namespace fs = std::filesystem;
using namespace ps2_stubs;

namespace {

constexpr uint32_t kTable = 0x000C0000;

// The fields the tests compare, decoded from one entry: size at offset 16, attributes at 20, name
// at 32.
struct Listed {
    std::string name;
    uint32_t size;
    uint16_t attributes;
};

class MemoryCardListing : public vektest::MemoryCardTest {
protected:
    int32_t getDir(const std::string& path, int32_t maxent = 64, uint32_t table = kTable) {
        // An empty string is sent as a null address, not as a pointer to an empty guest string.
        const uint32_t pathAddress = path.empty() ? 0 : str(path);
        return mc(sceMcGetDir, kMcCmdGetDir, {0, 0, pathAddress, 0, static_cast<uint32_t>(maxent), table});
    }
    std::vector<Listed> entries(int32_t count) {
        std::vector<Listed> out;
        // Reads from kTable whatever table the last call was given, so the count must come from a
        // call that filled this one; older entries stay in memory behind it.
        for (int32_t i = 0; i < count; ++i) {
            const uint8_t* e = guest.rdram() + kTable + i * kMcDirEntrySize;
            Listed listed;
            listed.name.assign(reinterpret_cast<const char*>(e + 32), strnlen(reinterpret_cast<const char*>(e + 32), 32));
            std::memcpy(&listed.size, e + 16, 4);
            std::memcpy(&listed.attributes, e + 20, 2);
            out.push_back(listed);
        }
        return out;
    }
    std::vector<std::string> names(int32_t count) {
        std::vector<std::string> out;
        for (const Listed& e : entries(count)) out.push_back(e.name);
        return out;
    }
    void file(const std::string& relative, const std::string& contents = "x") {
        temp.write("mc0/" + relative, contents);
    }
};

using Names = std::vector<std::string>;

TEST(MemoryCardPatterns, WildcardTable) {
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    };
    // '*' also matches nothing, '?' takes exactly one character, and letter case counts. "abcbd"
    // against "a*bd" needs a retry: the first 'b' is followed by 'c', so the star has to grow to
    // "bc" before "bd" fits.
    const Case cases[] = {
        {"SAVE01", "SAVE*", true},   {"SAVE", "SAVE*", true},     {"save01", "SAVE*", false},
        {"icon.sys", "*.sys", true}, {"icon.sys", "*", true},     {"", "*", true},
        {"", "", true},              {"a", "", false},            {"abc", "a?c", true},
        {"ac", "a?c", false},        {"abcbd", "a*bd", true},     {"abcbdx", "a*bd", false},
        {"aXbXc", "*X*X*", true},    {"aXb", "*X*X*", false},     {".", "*", true},
        {"..", "?", false},          {"name", "name**", true},    {"mississippi", "m*iss*ppi", true},
    };
    for (const Case& c : cases) EXPECT_EQ(mcWildcardMatch(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

TEST(MemoryCardEntries, EntryLayout) {
    const std::string longName(40, 'N');
    // The size 0x100000123 does not fit the 32-bit field, so 0x123 remains, stored low byte first
    // as 0x23, 0x01. The 40-character name is cut to 31 to leave room for the NUL at byte 63.
    const McDirEntry file = mcFillDirEntry(longName, false, 0x100000123ull, 1000000000);
    const std::array<uint8_t, 8> stamp = encodePs2DateTime(1000000000);
    EXPECT_TRUE(std::equal(stamp.begin(), stamp.end(), file.begin()));
    EXPECT_TRUE(std::equal(stamp.begin(), stamp.end(), file.begin() + 8));
    EXPECT_EQ(file[16], 0x23);  // the size's low 32 bits
    EXPECT_EQ(file[17], 0x01);
    EXPECT_EQ(file[19], 0x00);
    EXPECT_EQ(file[20] | file[21] << 8, 0x8093);
    for (int i = 22; i < 32; ++i) EXPECT_EQ(file[i], 0) << i;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data() + 32)), longName.substr(0, 31));
    EXPECT_EQ(file[63], 0);

    // The size passed for a folder is ignored: 555 goes in and zero is stored.
    const McDirEntry folder = mcFillDirEntry("DIR", true, 555, 0);
    EXPECT_EQ(folder[16] | folder[17] << 8, 0);
    EXPECT_EQ(folder[20] | folder[21] << 8, 0x80A3);
}

TEST_F(MemoryCardListing, EmptyCardListsDotEntries) {
    const int32_t count = getDir("/*");
    ASSERT_EQ(count, 2);
    for (const Listed& e : entries(count)) {
        EXPECT_EQ(e.size, 0u);
        EXPECT_EQ(e.attributes, kMcFolderAttributes);
    }
    EXPECT_EQ(names(count), (Names{".", ".."}));
    EXPECT_EQ(getDir(""), 2);  // an empty argument lists the current folder
}

TEST_F(MemoryCardListing, ListingTable) {
    file("SAVE01/b.DAT", "12345");
    file("SAVE01/C.dat");
    file("SAVE01/a.bin");
    fs::create_directories(card(0) / "SAVE01" / "Sub");
    file("SAVE02/x");
    file("OTHER/y");

    struct Case {
        const char* path;
        Names listed;
    };
    // A path that names a folder lists its contents with the dot entries, while a pattern lists
    // just the names it matches. Sorting ignores case, since byte order would put C.dat before
    // a.bin, but matching does not, so *.DAT leaves out C.dat.
    const Case cases[] = {
        {"/SAVE*", {"SAVE01", "SAVE02"}},
        {"/SAVE01", {".", "..", "a.bin", "b.DAT", "C.dat", "Sub"}},
        {"/SAVE01/*.DAT", {"b.DAT"}},
        {"/SAVE01/?.dat", {"C.dat"}},
        {"/SAVE01/b.DAT", {"b.DAT"}},
        {"/SAVE01/B.DAT", {}},
        {"mc0:SAVE01/./../SAVE02", {".", "..", "x"}},
        {"/", {".", "..", "OTHER", "SAVE01", "SAVE02"}},
    };
    for (const Case& c : cases) {
        const int32_t count = getDir(c.path);
        // An error code is treated as an empty list, so the B.DAT row checks that nothing is
        // listed, not which result came back.
        EXPECT_EQ(names(std::max(count, 0)), c.listed) << c.path;
    }

    // The loop left the listing of "/" in the table, so SAVE01 is listed again; index 3 is b.DAT
    // and index 5 is Sub.
    getDir("/SAVE01");
    const std::vector<Listed> listed = entries(6);
    EXPECT_EQ(listed[3].size, 5u);
    EXPECT_EQ(listed[3].attributes, kMcFileAttributes);
    EXPECT_EQ(listed[5].attributes, kMcFolderAttributes);
    EXPECT_EQ(listed[5].size, 0u);
}

TEST_F(MemoryCardListing, MaxentLimitsWhatIsCopied) {
    for (int i = 0; i < 10; ++i) file("SAVE/f" + std::to_string(i));
    // Four entries are filled but three requested, so the fourth shows whether the copy ran on.
    std::memset(guest.rdram() + kTable, 0xEE, 4 * kMcDirEntrySize);

    EXPECT_EQ(getDir("/SAVE/f*", 3), 3);
    EXPECT_EQ(names(3), (Names{"f0", "f1", "f2"}));
    EXPECT_EQ(guest.rdram()[kTable + 3 * kMcDirEntrySize], 0xEE);  // nothing past 192 bytes

    EXPECT_EQ(getDir("/SAVE/f*", 0), 0);
    EXPECT_EQ(getDir("/SAVE/f*", -5), 0);
    EXPECT_EQ(getDir("/SAVE/f*", 64, 0), 10);  // no table: the count alone
    // Ten entries take 640 bytes, but only 256 remain between 0x01FFFF00 and the end of RDRAM.
    EXPECT_EQ(getDir("/SAVE/f*", 64, 0x01FFFF00), kMcRefused);  // the table would run past RDRAM
}

TEST_F(MemoryCardListing, MissingFoldersAndBadPorts) {
    EXPECT_EQ(getDir("/NOPE/*"), kMcNoEntry);
    EXPECT_EQ(getDir("/NOPE/x"), kMcNoEntry);
    EXPECT_EQ(getDir("/C:/*"), kMcNoEntry);
    // getDir() is fixed to port 0 and slot 0, so other ports and slots go through mc() directly.
    EXPECT_EQ(mc(sceMcGetDir, kMcCmdGetDir, {1, 1, str("/*"), 0, 8, kTable}), kMcNoEntry);
    call(sceMcUnformat, {1, 0});
    EXPECT_EQ(mc(sceMcGetDir, kMcCmdGetDir, {1, 0, str("/*"), 0, 8, kTable}), kMcUnformatted);
}

TEST_F(MemoryCardListing, LongNamesAreCut) {
    const std::string longName(40, 'L');
    file(longName);
    ASSERT_EQ(getDir("/L*"), 1);
    const uint8_t* e = guest.rdram() + kTable;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e + 32)), longName.substr(0, 31));
    EXPECT_EQ(e[63], 0);
}

TEST_F(MemoryCardListing, EntriesCarryTheHostWriteTime) {
    file("SAVE/old");
    // last_write_time takes a file_clock time, whose epoch may differ from the Unix one, so the
    // seconds are converted first.
    const auto written = std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1200000000)));
    fs::last_write_time(card(0) / "SAVE" / "old", written);
    ASSERT_EQ(getDir("/SAVE/old"), 1);
    const std::array<uint8_t, 8> stamp = encodePs2DateTime(1200000000);
    const uint8_t* e = guest.rdram() + kTable;
    EXPECT_TRUE(std::equal(stamp.begin(), stamp.end(), e));
    EXPECT_TRUE(std::equal(stamp.begin(), stamp.end(), e + 8));
}

}  // namespace

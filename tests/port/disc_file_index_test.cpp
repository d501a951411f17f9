// The disc file index over a real image made by genisoimage, over small
// images built sector by sector (two versions of a name, a folder loop, a
// damaged record), and the game's disc search through the guest.

#include "port/disc_file_index.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "iop/iso9660_names.h"
#include "iop/iso9660_records.h"
#include "port/disc_file_search.h"
#include "runtime/runtime_paths.h"
#include "tests/support/fifo_wait.h"
#include "tests/support/iso_listing.h"
#include "tests/support/runtime/guest_harness.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace kovu::iop::detail;

// The image path the way isoinfo lists it, in lookup form.
std::string listedAsLookup(const std::string& listed) { return GameHooks::normalizeDiscPath(listed); }

// Each test gets its own image, built from a small tree on the host by genisoimage, so the index
// is checked against a disc it had no hand in laying out.
class GenisoimageDisc : public ::testing::Test {
protected:
    void SetUp() override {
        // The shell answers zero only when both tools are found. GTEST_SKIP returns from SetUp and
        // the test body is not run, so a host without the tools reports a skip rather than a
        // failure.
        if (std::system("command -v genisoimage >/dev/null 2>&1 && command -v isoinfo >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "genisoimage or isoinfo is not installed";
        }
        temp.write("tree/README", "no extension");
        // The size is no multiple of 2048: 5000 bytes take three sectors, so a size rounded up to
        // whole sectors would read 6144 and fail the comparison.
        temp.write("tree/DATA/FILE.BIN", std::string(5000, 'f'));
        temp.write("tree/DATA/SUB/DEEP.TXT", "deep");
        temp.write("tree/MOVIE/M1.PSS", std::string(70000, 'm'));
        image = temp / "disc.iso";
        // The quotes keep a temporary path with spaces in one piece.
        const std::string command =
            "genisoimage -quiet -o '" + image.string() + "' '" + (temp / "tree").string() + "' 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    vektest::TempDir temp;
    std::filesystem::path image;
};

TEST_F(GenisoimageDisc, EveryListedFileIsIndexedAtItsSectorAndSize) {
    // isoinfo reads the same image on its own, which makes its listing an independent answer to
    // compare with.
    const auto listed = vektest::isoinfoListing(image);
    ASSERT_FALSE(listed.empty());
    DiscFileIndex index;
    ASSERT_EQ(index.buildFromImage(image), DiscFileIndex::BuildResult::Built);
    // The loop below proves only that nothing listed is lacking. The equal counts add that the
    // index holds nothing more.
    EXPECT_EQ(index.entryCount(), listed.size());
    for (const auto& [path, entry] : listed) {
        SCOPED_TRACE(path);
        // Listed paths carry a version, as in "/README.;1", so they go through the same
        // normalizing as a name asked for by the game.
        const auto found = index.find(listedAsLookup(path));
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->lsn, entry.sector);
        EXPECT_EQ(found->size, entry.size);
        EXPECT_EQ(found->isDirectory, entry.directory);
    }
}

TEST_F(GenisoimageDisc, AFileWithoutExtensionIsFoundByItsBareName) {
    DiscFileIndex index;
    ASSERT_EQ(index.buildFromImage(image), DiscFileIndex::BuildResult::Built);
    const auto listed = vektest::isoinfoListing(image);
    ASSERT_TRUE(listed.count("/README.;1"));
    // Four spellings of one file: bare, with the empty extension's dot, with device, backslash and
    // version, and in lower case. All must lead to the sector listed for "/README.;1".
    for (const char* name : {"README", "/README.", "cdrom0:\\README;1", "readme"}) {
        SCOPED_TRACE(name);
        const auto found = index.find(GameHooks::normalizeDiscPath(name));
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->lsn, listed.at("/README.;1").sector);
    }
}

TEST(DiscFileIndex, ImagesThatAreNotIso9660AreRefused) {
    vektest::TempDir temp;
    DiscFileIndex none;
    // An empty path means that no image was chosen and has its own answer. A path that names no
    // file, as in the next case, counts as an image that cannot be read.
    EXPECT_EQ(none.buildFromImage(""), DiscFileIndex::BuildResult::NoImage);
    DiscFileIndex missing;
    EXPECT_EQ(missing.buildFromImage(temp / "absent.iso"), DiscFileIndex::BuildResult::NotIso9660);
    DiscFileIndex shortImage;
    // The file ends 100 bytes into sector 16, so the volume descriptor's sector cannot be read
    // whole.
    EXPECT_EQ(shortImage.buildFromImage(temp.write("short.iso", std::string(16 * 2048 + 100, '\0'))),
              DiscFileIndex::BuildResult::NotIso9660);
    DiscFileIndex zeros;
    // Here sector 16 can be read, but its zeros hold no descriptor.
    EXPECT_EQ(zeros.buildFromImage(temp.write("zeros.iso", std::string(20 * 2048, '\0'))),
              DiscFileIndex::BuildResult::NotIso9660);
    // A FIFO is no image, and is not waited on for a writer.
    const std::filesystem::path fifo = temp / "fifo.iso";
    // Opening a FIFO for reading normally blocks until some process opens it for writing, so a
    // plain open would hang here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    DiscFileIndex pipe;
    // It starts from the answer that would be wrong, so the last check also fails if the build
    // never assigned a result.
    DiscFileIndex::BuildResult fromPipe = DiscFileIndex::BuildResult::Built;
    EXPECT_TRUE(vektest::endsWithoutAWriter(fifo, [&] { fromPipe = pipe.buildFromImage(fifo); }));
    EXPECT_EQ(fromPipe, DiscFileIndex::BuildResult::NotIso9660);
}

// The lookup form begins with one slash, is in upper case and has neither device, version, "."
// parts nor a closing slash. Only the text up to the first colon is the device, so "a:b:c" keeps
// its second colon. Input with no name left in it gives the root, "/".
TEST(NormalizeDiscPath, GivesOneLookupFormForEveryWayOfWritingAPath) {
    struct Row {
        const char* text;
        const char* lookup;
    };
    const Row rows[] = {
        {"cdrom0:\\DATA\\FILE.BIN;1", "/DATA/FILE.BIN"},
        {"\\DATA\\\\FILE.BIN", "/DATA/FILE.BIN"},
        {"data/file.bin", "/DATA/FILE.BIN"},
        {"/DATA/FILE.BIN/", "/DATA/FILE.BIN"},
        {"/DATA/./FILE.BIN", "/DATA/FILE.BIN"},
        {"./DATA//FILE.BIN", "/DATA/FILE.BIN"},
        {"a:b:c", "/B:C"},
        {"", "/"},
        {"cdrom0:", "/"},
        {"/;1", "/"},
    };
    for (const Row& row : rows) EXPECT_EQ(GameHooks::normalizeDiscPath(row.text), row.lookup) << row.text;
}

// A disc built sector by sector: the descriptor at 16, the root at 20, and
// whatever folders a test lays out.
class HandMadeDisc {
public:
    // All 40 sectors start as zeros. A zero where a record's length would stand ends the records
    // of a directory sector, so a folder needs no closing mark.
    HandMadeDisc() : sectors_(40, std::vector<uint8_t>(kIsoSectorSize, 0)) {
        writePrimaryVolumeDescriptor(sectors_[16].data(), 40, 20, 2048);
    }
    // A folder at sector with its self and parent records; records follow at add.
    void folder(uint32_t sector, uint32_t parent) {
        // Writing starts again at the top of the sector, so folder must come before the adds that
        // fill it; called later it would write over their records.
        offsets_[sector] = 0;
        // ISO 9660 names a folder's own record with the single byte 0 and its parent's with the
        // byte 1. The view needs its explicit length, because a zero byte read as a C string would
        // be an empty name.
        add(sector, sector, 2048, true, std::string_view("\0", 1));
        add(sector, parent, 2048, true, "\1");
    }
    // Appends one record at the folder's current offset. A folder here is a single sector, so the
    // caller keeps its records within 2048 bytes. The extent is not checked, which lets a test
    // point a record outside the image.
    void add(uint32_t folderSector, uint32_t extent, uint32_t size, bool directory, std::string_view name) {
        uint32_t& at = offsets_[folderSector];
        writeDirectoryRecord(sectors_[folderSector].data() + at, extent, size, directory, name);
        at += directoryRecordLength(name.size());
    }
    // Gives direct access to the bytes, for damaging a record after it was written.
    uint8_t* at(uint32_t sector, uint32_t offset) { return sectors_[sector].data() + offset; }
    // The offset at which the next add will write; a test takes it beforehand to find that record
    // again.
    uint32_t next(uint32_t folderSector) { return offsets_[folderSector]; }
    // The reader holds a pointer to this disc, which must outlive it. A sector past the 40 answers
    // false, as a failed read of a real image would.
    IsoSectorReader reader() {
        return [this](uint32_t sector, uint8_t* out) {
            if (sector >= sectors_.size()) return false;
            std::memcpy(out, sectors_[sector].data(), kIsoSectorSize);
            return true;
        };
    }

private:
    std::vector<std::vector<uint8_t>> sectors_;
    std::map<uint32_t, uint32_t> offsets_;
};

// Root sector 20 leads to LOOP at 21, whose BACK leads to 20 again. A walk that did not remember
// visited folders would add /LOOP/BACK/LOOP and so on.
TEST(DiscFileIndex, TheLastRecordOfANameWinsAndALoopIsWalkedOnce) {
    HandMadeDisc disc;
    disc.folder(20, 20);
    disc.add(20, 30, 100, false, "TWO.BIN;1");
    disc.add(20, 31, 200, false, "TWO.BIN;2");
    disc.add(20, 21, 2048, true, "LOOP");
    disc.folder(21, 20);
    disc.add(21, 32, 5, false, "IN.BIN;1");
    disc.add(21, 20, 2048, true, "BACK");  // the root again
    DiscFileIndex index;
    ASSERT_EQ(index.buildFromReader(disc.reader()), DiscFileIndex::BuildResult::Built);
    // Lookup names carry no version, so both records fall on one key and the later one, at sector
    // 31 with 200 bytes, replaces the earlier.
    const auto two = index.find("/TWO.BIN");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->lsn, 31u);
    EXPECT_EQ(two->size, 200u);
    EXPECT_TRUE(index.find("/LOOP/IN.BIN"));
    EXPECT_TRUE(index.find("/LOOP/BACK"));
    // BACK has an entry of its own, but sector 20 was already walked as the root and gives no
    // second set of children.
    EXPECT_FALSE(index.find("/LOOP/BACK/TWO.BIN"));
    // TWO.BIN, LOOP, IN.BIN and BACK. The two versions count once, and the self and parent records
    // do not count.
    EXPECT_EQ(index.entryCount(), 4u);
}

TEST(DiscFileIndex, ADamagedRecordEndsItsFolderAndKeepsWhatCameBefore) {
    HandMadeDisc disc;
    disc.folder(20, 20);
    disc.add(20, 30, 100, false, "GOOD.BIN;1");
    const uint32_t bad = disc.next(20);
    disc.add(20, 31, 100, false, "LOST.BIN;1");
    // Byte 32 of a directory record is the length of its name. The record was sized for the 10
    // characters of "LOST.BIN;1", so 200 cannot fit.
    disc.at(20, bad)[32] = 200;  // a name running past its record
    disc.add(20, 22, 2048, true, "DIR");
    disc.folder(22, 20);
    disc.add(22, 33, 7, false, "X.BIN;1");
    DiscFileIndex index;
    // The damage costs only the rest of that folder; the build as a whole still succeeds.
    ASSERT_EQ(index.buildFromReader(disc.reader()), DiscFileIndex::BuildResult::Built);
    EXPECT_TRUE(index.find("/GOOD.BIN"));
    EXPECT_FALSE(index.find("/LOST.BIN"));
    // DIR is intact, yet its record lies behind the damaged one and is not reached.
    EXPECT_FALSE(index.find("/DIR"));
}

TEST(DiscFileIndex, AnExtentPastTheImageAndFoldersBelowEightLevelsAreNotWalked) {
    HandMadeDisc disc;
    disc.folder(20, 20);
    // The reader has 40 sectors, so reading 5000 fails, and that failure must not stop the walk of
    // the folders that follow.
    disc.add(20, 5000, 2048, true, "FAR");
    uint32_t parent = 20;
    // Ten nested folders named L take sectors 21 to 30. Each is recorded in its parent first and
    // then laid out, which leaves its own sector ready for the next level.
    for (uint32_t level = 0; level < 10; ++level) {
        const uint32_t sector = 21 + level;
        disc.add(parent, sector, 2048, true, "L");
        disc.folder(sector, parent);
        parent = sector;
    }
    DiscFileIndex index;
    ASSERT_EQ(index.buildFromReader(disc.reader()), DiscFileIndex::BuildResult::Built);
    EXPECT_TRUE(index.find("/FAR"));  // its record is there; its sectors are not read
    std::string path;
    for (int level = 1; level <= 9; ++level) {
        path += "/L";
        EXPECT_TRUE(index.find(path)) << level;
    }
    EXPECT_FALSE(index.find(path + "/L"));  // the tenth level sits in a folder of depth 9
}

// --- the game's disc search ----------------------------------------------------

class DiscSearch : public vektest::GuestTest {
protected:
    void SetUp() override {
        // The search keeps its index between calls, so an index from an earlier test is dropped
        // before the image path changes.
        GameHooks::resetDiscFileIndexForTest();
        savedPaths = RuntimePaths::get();
        HandMadeDisc disc;
        disc.folder(20, 20);
        disc.add(20, 21, 2048, true, "DATA");
        disc.folder(21, 20);
        disc.add(21, 33, 4096, false, "FILE.BIN;1");
        // With ";1" this name is exactly 16 characters and fills the record's name field. The next
        // one comes to 17, one too many.
        disc.add(21, 34, 9, false, "ABCDEFGHIJ.BIN;1");    // 14 characters
        disc.add(21, 35, 9, false, "ABCDEFGHIJK.BIN;1");   // 15
        std::string bytes;
        // The image file is the 40 sectors end to end, so sector n starts at byte n * 2048.
        for (uint32_t sector = 0; sector < 40; ++sector) {
            std::vector<uint8_t> out(kIsoSectorSize);
            disc.reader()(sector, out.data());
            bytes.append(reinterpret_cast<const char*>(out.data()), out.size());
        }
        // Starting from the saved paths changes the disc image alone and leaves the others as they
        // were.
        RuntimePaths paths = savedPaths;
        paths.discImagePath = temp.write("disc.iso", bytes);
        RuntimePaths::set(paths);
    }
    void TearDown() override {
        // The paths are shared by the process: the old ones go back, and the index of this test's
        // image goes with them.
        RuntimePaths::set(savedPaths);
        GameHooks::resetDiscFileIndexForTest();
    }
    // Runs the search with the record at a0 and the name at 0x100000.
    uint32_t search(uint32_t a0, const std::string& name) {
        // The extra byte is the closing zero that the guest's string needs.
        guest.writeBytes(0x100000, name.c_str(), name.size() + 1);
        guest.ctx().gpr[kRegA0].u32[0] = a0;
        guest.ctx().gpr[kRegA1].u32[0] = 0x100000;
        // A recognizable return address: the hook stands in for a guest function, so it must leave
        // pc at ra on success and on failure alike.
        guest.ctx().gpr[kRegRa].u32[0] = 0x123450;
        GameHooks::searchDiscFile(guest.rdram(), &guest.ctx(), &guest.runtime());
        EXPECT_EQ(guest.ctx().pc, 0x123450u);
        return guest.ctx().u32(kRegV0);
    }
    // Takes all 16 bytes of the name field at offset 8, zeros included, so the padding is compared
    // too.
    std::string recordName(uint32_t a0) {
        return std::string(reinterpret_cast<const char*>(guest.rdram() + a0 + 8), 16);
    }
    vektest::TempDir temp;
    RuntimePaths savedPaths;
};

TEST_F(DiscSearch, FillsTheRecordWithSectorSizeAndName) {
    // The record is 32 bytes. Filling 40 shows both that its unused bytes are written as zeros and
    // that byte 32 stays untouched.
    std::memset(guest.rdram() + 0x200000, 0xAA, 40);
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(search(0x200000, "cdrom0:\\data\\file.bin;1"), 1u);
    const std::string log = ::testing::internal::GetCapturedStdout();
    // DATA and its three files make the four entries.
    EXPECT_NE(log.find("[vek] indice del disco letto: 4 voci"), std::string::npos) << log;
    EXPECT_NE(log.find("[vek] sceCdSearchFile \"cdrom0:\\data\\file.bin;1\" -> trovato lsn=33 size=4096"),
              std::string::npos) << log;
    EXPECT_EQ(guest.read32(0x200000), 33u);
    EXPECT_EQ(guest.read32(0x200004), 4096u);
    // The name comes back as the disc has it, in upper case and with its version, although the
    // game asked in lower case. Ten characters leave six zeros.
    EXPECT_EQ(recordName(0x200000), std::string("FILE.BIN;1\0\0\0\0\0\0", 16));
    for (uint32_t i = 24; i < 32; ++i) EXPECT_EQ(guest.rdram()[0x200000 + i], 0) << i;
    EXPECT_EQ(guest.rdram()[0x200000 + 32], 0xAA);

    ASSERT_EQ(search(0x200000, "/DATA/ABCDEFGHIJ.BIN"), 1u);
    EXPECT_EQ(recordName(0x200000), "ABCDEFGHIJ.BIN;1");
    ASSERT_EQ(search(0x200000, "/DATA/ABCDEFGHIJK.BIN"), 1u);
    // The field is cut at 16 characters with no closing zero, so the version digit is lost.
    EXPECT_EQ(recordName(0x200000), "ABCDEFGHIJK.BIN;");
}

TEST_F(DiscSearch, FolderMissingNameNoRecordAndARecordPastMemoryAnswerZero) {
    std::memset(guest.rdram() + 0x200000, 0xAA, 32);
    ::testing::internal::CaptureStdout();
    // The folder is in the index, but the search answers for files only.
    EXPECT_EQ(search(0x200000, "/DATA"), 0u);
    EXPECT_EQ(search(0x200000, "/NOPE.BIN"), 0u);
    EXPECT_EQ(search(0, "/DATA/FILE.BIN"), 0u);
    // 0x1FFFFF0 + 32 is 0x2000010, 16 bytes beyond the 32 MB of guest memory.
    EXPECT_EQ(search(0x1FFFFF0, "/DATA/FILE.BIN"), 0u);  // 32 bytes would run past RDRAM
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("\"/DATA\" -> NON trovato lsn=0 size=0"), std::string::npos) << log;
    // The log tells what the index found, so these calls say "trovato" even though the guest gets
    // 0 for want of a usable record.
    EXPECT_NE(log.find("\"/DATA/FILE.BIN\" -> trovato"), std::string::npos) << log;
    EXPECT_EQ(guest.read32(0x200000), 0xAAAAAAAAu);
    // The record that does not fit is not written in part either.
    EXPECT_EQ(guest.read32(0x1FFFFF0), 0u);
}

TEST_F(DiscSearch, OnlyTheFirstSixtyFourSearchesAreLogged) {
    ::testing::internal::CaptureStdout();
    // Counting starts at /X0, so the 64th search is /X63 and /X64 is the first to go unlogged. The
    // null record shows that logging does not depend on one.
    for (int i = 0; i < 70; ++i) search(0, "/X" + std::to_string(i));
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("\"/X63\""), std::string::npos);
    EXPECT_EQ(log.find("\"/X64\""), std::string::npos);
}

TEST_F(DiscSearch, NoImagePathIsSaidOnceAndFindsNothing) {
    RuntimePaths paths = RuntimePaths::get();
    // SetUp made no search, so no index has been built from the image yet and the empty path is
    // what the first search meets.
    paths.discImagePath.clear();
    RuntimePaths::set(paths);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(search(0x200000, "/DATA/FILE.BIN"), 0u);
    EXPECT_EQ(search(0x200000, "/DATA/FILE.BIN"), 0u);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    const std::string line = "[vek] nessuna immagine del disco: sceCdSearchFile non trova niente\n";
    // Equal first and last positions mean one occurrence at most. They are also equal when the
    // line is absent, so the next check is needed as well.
    EXPECT_EQ(errors.find(line), errors.rfind(line));
    EXPECT_NE(errors.find(line), std::string::npos) << errors;
}

}  // namespace

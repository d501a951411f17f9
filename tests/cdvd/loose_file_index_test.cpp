/*
 * Checks how a guest's CD path becomes a host file and a block number. The plain tests call the
 * path, numbering and lookup helpers directly, some with a CdState of their own. The LooseFileTest
 * cases write files under a temporary root, pass a path through guest memory to sceCdSearchFile,
 * then check the 32-byte record, the error code and the fixture's CD state. Lookup tries the exact
 * path, then names without case, then indexes by loose key and by bare file name, so the file
 * names are chosen to miss the earlier steps and reach the later ones.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "cdvd/cd_read.h"
#include "cdvd/cd_state.h"
#include "cdvd/loose_file_index.h"
#include "tests/cdvd/cd_test_fixture.h"

namespace vektest {
namespace {

using namespace ps2_stubs;
namespace fs = std::filesystem;

constexpr uint32_t kRecord = 0x4000;
constexpr uint32_t kPath = 0x5000;

// Leading slashes go before blanks are trimmed, so "///  name.bin" loses both while "  /name.bin"
// keeps its slash. The device prefix matches in either letter case, but cdrom1 is not taken as a
// device. A version is cut only when digits alone follow the first ';': in "a;1;2" the rest is
// "1;2", so the name stays whole.
TEST(CdGuestPathTest, NormalisingDropsTheDeviceSeparatorsAndANumericVersion) {
    const struct {
        const char* text;
        const char* normalized;
    } table[] = {
        {"cdrom0:\\DATA\\FILE.BIN;1", "DATA/FILE.BIN"},
        {"\\data\\file.bin", "data/file.bin"},
        {"CDROM:/Movie/A.PSS;12", "Movie/A.PSS"},
        {"cdRom0:x", "x"},
        {"///  name.bin \t\r\n", "name.bin"},
        {"  /name.bin", "/name.bin"},  // a '/' after leading blanks stays
        {"file;", "file;"},
        {"file;1a", "file;1a"},
        {"file;x;1", "file;x;1"},
        {"a;1;2", "a;1;2"},
        {"cdrom1:x", "cdrom1:x"},
        {"", ""},
    };
    for (const auto& row : table) EXPECT_EQ(normalizeCdGuestPath(row.text), row.normalized) << row.text;
}

// The key is the normalised path in lower case, with each run of digits in the last component
// stripped of its leading zeros. A run of nothing but zeros keeps one, so "000.BIN" gives "0.bin".
TEST(CdGuestPathTest, TheLooseKeyIgnoresCaseAndLeadingZerosOfTheFileName) {
    const struct {
        const char* relative;
        const char* key;
    } table[] = {
        {"Movies\\INTRO_003.PSS;1", "movies/intro_3.pss"},
        {"movies/intro_3.pss", "movies/intro_3.pss"},
        {"Dir007/File007.bin", "dir007/file7.bin"},  // only the file name loses its zeros
        {"A/000.BIN", "a/0.bin"},
        {"v1.002.0010", "v1.2.10"},
        {"cdrom0:\\TOP.BIN", "top.bin"},
    };
    for (const auto& row : table) EXPECT_EQ(cdLoosePathKeyFromRelative(row.relative), row.key) << row.relative;
    // The message is compared too, which EXPECT_THROW could not do. The input has text, but the
    // device, the separator and the blank are all stripped, which leaves no key.
    try {
        cdLoosePathKeyFromRelative("cdrom0:\\ ");
        FAIL() << "an empty normalised path has no key";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "cdLoosePathKeyFromRelative: normalized path is empty");
    }
}

TEST(CdGuestPathTest, PrintableCopiesReplaceControlAndHighBytes) {
    EXPECT_EQ(printableCdPath(std::string("a\tb\nc\rd\x01\x7F\xC3~", 11)), "a\tb\nc\rd...~");
}

// A file takes its size rounded up to 2048-byte blocks, at least one, and the next file starts one
// block later. 5000 bytes need 3 blocks, so 0x100000 + 3 + 1 gives 0x100004; the empty file's
// single block leads to 0x100006, and 4096 bytes fill exactly 2, which leaves 0x100009 as the next
// number.
TEST(CdPseudoLbnTest, FilesFollowOneAnotherFrom0x100000WithOneBlockBetween) {
    CdState fresh;
    const CdRegisteredFile* first = registerLooseFile(fresh, "a.bin", "/host/a.bin", 5000);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->baseLbn, 0x100000u);
    EXPECT_EQ(first->sectors, 3u);
    EXPECT_EQ(first->bytes, 5000u);
    const CdRegisteredFile* empty = registerLooseFile(fresh, "b.bin", "/host/b.bin", 0);
    EXPECT_EQ(empty->baseLbn, 0x100004u);
    EXPECT_EQ(empty->sectors, 1u);
    const CdRegisteredFile* exact = registerLooseFile(fresh, "c.bin", "/host/c.bin", 4096);
    EXPECT_EQ(exact->baseLbn, 0x100006u);
    EXPECT_EQ(exact->sectors, 2u);
    EXPECT_EQ(fresh.nextPseudoLbn, 0x100009u);
    EXPECT_EQ(fresh.fileCovering(0x100002), first);
    EXPECT_EQ(fresh.fileCovering(0x100003), nullptr);  // the gap
    // Numbers that would reach the "no end" mark are never given.
    fresh.nextPseudoLbn = 0xFFFFFF00u;
    // 0xFFFFFF00 + 0x100 is 0x100000000, more than 32 bits can hold. The refusal must also leave
    // the counter alone, or later registrations would start from a wrapped number.
    EXPECT_EQ(registerLooseFile(fresh, "d.bin", "/host/d.bin", 0x100u * kCdSectorSize), nullptr);
    EXPECT_EQ(fresh.nextPseudoLbn, 0xFFFFFF00u);
}

// Runs the search handler over real files. The root is a subfolder of the temporary directory, so
// a test can also place files beside it, where a search must not reach them.
class LooseFileTest : public CdTest {
protected:
    LooseFileTest() { call(sceCdInit); }

    fs::path root() const { return temp.path() / "loose"; }
    std::string put(const std::string& relative, const std::string& contents) {
        return temp.write("loose/" + relative, contents).string();
    }
    int32_t search(const std::string& path, uint32_t record = kRecord) {
        guest.writeBytes(kPath, path.c_str(), path.size() + 1);
        return call(sceCdSearchFile, {record, kPath});
    }
    // The record holds the block number at offset 0, the size at 4, the name at 8 and the date at
    // 24.
    uint32_t recordLsn() { return wordAt(kRecord); }
    uint32_t recordSize() { return wordAt(kRecord + 4); }
    std::string recordName() { return std::string(reinterpret_cast<const char*>(at(kRecord + 8))); }
    // The host path registered for the lsn of the last record.
    std::string hostPathOfRecord() {
        const CdRegisteredFile* file = state().fileCovering(recordLsn());
        return file != nullptr ? file->hostPath : std::string();
    }
};

TEST_F(LooseFileTest, SpellingsOfOnePathShareOneRegistration) {
    put("DISC1/FILE.BIN", std::string(5000, 'x'));
    fill(kRecord, 32, 0xAA);
    ASSERT_EQ(search("cdrom0:\\DISC1\\FILE.BIN;1"), 1);
    const uint32_t lsn = recordLsn();
    EXPECT_GE(lsn, kCdFirstPseudoLbn);
    EXPECT_EQ(recordSize(), 5000u);
    EXPECT_EQ(recordName(), "FILE.BIN");
    EXPECT_TRUE(allBytes(kRecord + 24, 8, 0)) << "the date is zero";
    EXPECT_EQ(state().streamingLbn, lsn);
    EXPECT_EQ(state().endLbn, lsn + 3);
    EXPECT_EQ(call(sceCdGetError), 0);

    // A duplicate registration would show as a new map entry or an advanced counter, even if the
    // record itself looked right.
    const size_t registered = state().registeredFiles.size();
    const uint32_t next = state().nextPseudoLbn;
    for (const char* spelling : {"\\disc1\\file.bin", "DISC1/FILE.BIN"}) {
        ASSERT_EQ(search(spelling), 1) << spelling;
        EXPECT_EQ(recordLsn(), lsn) << spelling;
    }
    EXPECT_EQ(state().registeredFiles.size(), registered);
    EXPECT_EQ(state().nextPseudoLbn, next);
}

TEST_F(LooseFileTest, AnEmptyFileTakesOneBlockThatReadsAsZeros) {
    put("EMPTY1.BIN", "");
    ASSERT_EQ(search("EMPTY1.BIN"), 1);
    EXPECT_EQ(recordSize(), 0u);
    EXPECT_EQ(state().endLbn, recordLsn() + 1);
    fill(kBuffer, kCdSectorSize, 0xAA);
    EXPECT_EQ(call(sceCdRead, {recordLsn(), 1, kBuffer}), 1);
    EXPECT_TRUE(allBytes(kBuffer, kCdSectorSize, 0));
}

TEST_F(LooseFileTest, ALooseFileIsReadThroughItsPseudoLbns) {
    std::string bytes;
    // 251 does not divide 2048, so the pattern starts at a different value in each block, and a
    // read from the wrong block would not compare equal.
    for (uint32_t i = 0; i < 5000; ++i) bytes.push_back(static_cast<char>(i % 251));
    put("READ1/PART.BIN", bytes);
    ASSERT_EQ(search("READ1/PART.BIN"), 1);
    fill(kBuffer, 3 * kCdSectorSize, 0xAA);
    // Starts at the second block: 5000 - 2048 = 2952 bytes come from the file, the remaining 1144
    // of the two blocks are zeros, and the buffer's third block keeps its filler.
    EXPECT_EQ(call(sceCdRead, {recordLsn() + 1, 2, kBuffer}), 1);
    EXPECT_EQ(std::memcmp(at(kBuffer), bytes.data() + kCdSectorSize, 5000 - kCdSectorSize), 0);
    EXPECT_TRUE(allBytes(kBuffer + (5000 - kCdSectorSize), 2 * kCdSectorSize - (5000 - kCdSectorSize), 0))
        << "past the file's end the run reads as zeros";
    EXPECT_TRUE(allBytes(kBuffer + 2 * kCdSectorSize, kCdSectorSize, 0xAA));
}

TEST_F(LooseFileTest, CaseAndLeadingZerosFindTheHostFile) {
    const std::string upper = put("Movie/INTRO_1.PSS", "upper");
    const std::string lower = put("movie/intro_1.pss", "lower");
    const std::string r = root().string();

    CdState fresh;
    EXPECT_EQ(findLooseHostFile(fresh, r, "Movie/INTRO_1.PSS"), upper);  // exact
    EXPECT_FALSE(fresh.leafIndexBuilt) << "an exact match needs no index";
    EXPECT_EQ(findLooseHostFile(fresh, r, "movie/INTRO_1.PSS"), lower);  // "movie" exact, then the name without case
    // No folder is spelled MOVIE; 'M' sorts before 'm', so the walk enters Movie and not movie.
    EXPECT_EQ(findLooseHostFile(fresh, r, "MOVIE/Intro_1.pss"), upper);  // the smallest of the matching names
    // No file is named intro_01: only the loose key finds one of the twins.
    const std::optional<std::string> byKey = findLooseHostFile(fresh, r, "movie/intro_01.pss");
    // Both files reduce to the key movie/intro_1.pss, so either is accepted here, and the answer
    // is kept to compare with the handler's below.
    ASSERT_TRUE(byKey);
    EXPECT_TRUE(*byKey == upper || *byKey == lower) << *byKey;

    // The handler registers by the lower-case path: the first spelling found
    // answers for every spelling of that path.
    ASSERT_EQ(search("Movie/INTRO_1.PSS"), 1);
    EXPECT_EQ(hostPathOfRecord(), upper);
    ASSERT_EQ(search("movie/intro_1.pss"), 1);
    EXPECT_EQ(hostPathOfRecord(), upper);
    ASSERT_EQ(search("movie\\intro_01.pss"), 1);
    EXPECT_EQ(hostPathOfRecord(), *byKey);
    // The record repeats the name the guest asked for, not the host's spelling INTRO_1.PSS.
    EXPECT_EQ(recordName(), "intro_01.pss");
}

// The record's name loses its version suffix even when an earlier ';' kept
// the path's suffix.
TEST_F(LooseFileTest, TheRecordNameHasNoVersionSuffix) {
    put("A;B/FILE.BIN", "data");
    ASSERT_EQ(search("A;B\\FILE.BIN;1"), 1);
    EXPECT_EQ(recordName(), "FILE.BIN");
    ASSERT_EQ(search("A;B\\FILE.BIN"), 1);
    EXPECT_EQ(recordName(), "FILE.BIN");
}

TEST_F(LooseFileTest, ANameFoundOnlyInAnotherFolderComesFromTheLeafIndex) {
    const std::string deep = put("sub/deep/LEAF1.DAT", "leaf");
    // There is no ELSEWHERE folder, so the walk fails and the bare name, compared without case,
    // leads to the file.
    ASSERT_EQ(search("ELSEWHERE/leaf1.dat"), 1);
    EXPECT_EQ(hostPathOfRecord(), deep);

    // Climbing above the root is never walked; the indexes hold only files below it.
    temp.write("outside1.bin", "outside");
    EXPECT_EQ(search("..\\outside1.bin"), 0);
    EXPECT_EQ(call(sceCdGetError), -1);
    const std::string inside = put("other/outside2.bin", "inside");
    temp.write("outside2.bin", "outside");
    state().leafIndexBuilt = false;  // the indexes of a root are built once; this one gained a file
    ASSERT_EQ(search("../outside2.bin"), 1);
    EXPECT_EQ(hostPathOfRecord(), inside);
}

TEST_F(LooseFileTest, LinksThatLeadOutOfTheRootAreNotFollowed) {
    const fs::path secret = temp.write("secret1.bin", "secret");
    fs::create_directories(root());
    fs::create_symlink(secret, root() / "LINK1.BIN");
    // Through this link up/secret1.bin names a file that exists, so the miss below comes from its
    // place outside the root, not from an absent file.
    fs::create_directory_symlink(temp.path(), root() / "up");
    const std::string target = put("real/TARGET1.BIN", "inside");
    fs::create_symlink(target, root() / "INNER1.BIN");

    EXPECT_EQ(search("LINK1.BIN"), 0);
    EXPECT_EQ(search("up/secret1.bin"), 0);
    ASSERT_EQ(search("INNER1.BIN"), 1);  // a link that stays inside the root is fine
    EXPECT_EQ(recordSize(), 6u);
}

TEST_F(LooseFileTest, AFileFoundWithAnUnusableRecordStaysRegistered) {
    put("REC1.BIN", "abc");
    // 0x1FFFFF0 + 32 is 0x2000010, past the 32 MB of RDRAM. Registration comes before the record
    // is written, so the failed call still leaves the file under its lower-case key.
    EXPECT_EQ(search("REC1.BIN", 0x1FFFFF0), 0);  // the 32-byte record would cross the end of RDRAM
    EXPECT_EQ(call(sceCdGetError), -1);
    EXPECT_EQ(state().registeredFiles.count("rec1.bin"), 1u);
}

TEST_F(LooseFileTest, APathIsReadUpTo260Bytes) {
    const std::string longName(300, 'q');
    testing::internal::CaptureStderr();
    EXPECT_EQ(search(longName), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    // With " (root: " straight after the 260 characters, the match would fail if even one more had
    // been read.
    EXPECT_NE(err.find("sceCdSearchFile failed: " + std::string(260, 'q') + " (root: "), std::string::npos) << err;
}

TEST_F(LooseFileTest, RepeatedFailuresOfOnePathAreThrottled) {
    testing::internal::CaptureStderr();
    for (int i = 0; i < 600; ++i) search("NEVER/THERE-REPEAT.BIN");
    const std::string err = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    for (size_t at = err.find("sceCdSearchFile failed: NEVER/THERE-REPEAT.BIN"); at != std::string::npos;
         at = err.find("sceCdSearchFile failed: NEVER/THERE-REPEAT.BIN", at + 1)) {
        ++lines;
    }
    // Seventeen lines fit the first 16 failures plus number 512; the next multiple, 1024, lies
    // beyond the 600 calls.
    EXPECT_EQ(lines, 17u);
    EXPECT_NE(err.find("repeat=16)"), std::string::npos);
    EXPECT_NE(err.find("repeat=512)"), std::string::npos);
    EXPECT_EQ(err.find("repeat=17)"), std::string::npos);
}

TEST_F(LooseFileTest, EmptyPathsFailWithoutTouchingTheRecord) {
    fill(kRecord, 32, 0xAA);
    EXPECT_EQ(search(""), 0);
    EXPECT_EQ(search("cdrom0:\\ "), 0);
    EXPECT_EQ(call(sceCdSearchFile, {kRecord, 0}), 0);
    EXPECT_EQ(search("cdrom0:cdrom0:"), 0);  // empty only when normalised twice: no key, not found
    EXPECT_EQ(call(sceCdGetError), -1);
    EXPECT_TRUE(allBytes(kRecord, 32, 0xAA));
}

TEST_F(LooseFileTest, TheIndexesAreBuiltForTheCurrentRoot) {
    put("IDX/ONE1.BIN", "1");
    put("IDX/Two_002.BIN", "2");
    CdState fresh;
    // There is no folder x, so this lookup needs the leaf index, and that need builds both
    // indexes.
    EXPECT_EQ(findLooseHostFile(fresh, root().string(), "x/one1.bin"), (root() / "IDX/ONE1.BIN").string());
    EXPECT_TRUE(fresh.leafIndexBuilt);
    EXPECT_EQ(fresh.leafIndexRoot, root().string());
    EXPECT_EQ(fresh.leafIndex.size(), 2u);
    EXPECT_EQ(fresh.looseIndex.count("idx/two_2.bin"), 1u);
    EXPECT_EQ(findLooseHostFile(fresh, root().string(), "idx/two_02.bin"), (root() / "IDX/Two_002.BIN").string());
    EXPECT_FALSE(findLooseHostFile(fresh, root().string(), "idx/three.bin"));
}

}  // namespace
}  // namespace vektest

// Reads a real ISO9660 image, made by genisoimage from a small tree, through
// sceCdRead by logical block number: the volume descriptor, the directories
// and the files come out as they were written.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "cdvd/cd_read.h"
#include "tests/cdvd/cd_test_fixture.h"

namespace vektest {
namespace {

using namespace ps2_stubs;

struct IsoExtent {
    uint32_t lbn = 0;
    uint32_t size = 0;
};

class CdIsoImageTest : public CdTest {
protected:
    void SetUp() override {
        if (std::system("command -v genisoimage >/dev/null 2>&1") != 0) GTEST_SKIP() << "genisoimage is not installed";
        temp.write("tree/HELLO.TXT", "hello from the disc\n");
        for (int i = 0; i < 5000; ++i) big_.push_back(static_cast<char>('A' + i % 23));
        temp.write("tree/DATA/BIG.BIN", big_);
        const std::string command = "genisoimage -quiet -o '" + (temp.path() / "disc.iso").string() + "' '" +
                                    (temp.path() / "tree").string() + "' 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        usePaths(temp.path() / "loose", temp.path() / "disc.iso");
        call(sceCdInit);
    }

    // Reads sectors through the handler into the buffer.
    void readSectors(uint32_t lbn, uint32_t count) { ASSERT_EQ(call(sceCdRead, {lbn, count, kBuffer}), 1); }

    // The entry named name (";1" included for files) of the directory at extent.
    std::optional<IsoExtent> findEntry(const IsoExtent& directory, const std::string& name) {
        const uint32_t sectors = (directory.size + kCdSectorSize - 1) / kCdSectorSize;
        readSectors(directory.lbn, sectors);
        for (uint32_t offset = 0; offset < directory.size;) {
            const uint8_t* record = at(kBuffer + offset);
            if (record[0] == 0) {  // records do not cross sectors: go to the next one
                offset = (offset / kCdSectorSize + 1) * kCdSectorSize;
                continue;
            }
            const std::string entryName(reinterpret_cast<const char*>(record + 33), record[32]);
            if (entryName == name) {
                IsoExtent found;
                std::memcpy(&found.lbn, record + 2, 4);
                std::memcpy(&found.size, record + 10, 4);
                return found;
            }
            offset += record[0];
        }
        return std::nullopt;
    }

    std::string big_;
};

TEST_F(CdIsoImageTest, FilesOfTheImageAreReadByTheirLogicalBlockNumbers) {
    readSectors(16, 1);
    const uint8_t* descriptor = at(kBuffer);
    ASSERT_EQ(descriptor[0], 1) << "primary volume descriptor";
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(descriptor + 1), 5), "CD001");
    IsoExtent root;
    std::memcpy(&root.lbn, descriptor + 156 + 2, 4);
    std::memcpy(&root.size, descriptor + 156 + 10, 4);

    const std::optional<IsoExtent> hello = findEntry(root, "HELLO.TXT;1");
    ASSERT_TRUE(hello);
    readSectors(hello->lbn, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(at(kBuffer)), hello->size), "hello from the disc\n");
    EXPECT_EQ(state().streamingLbn, hello->lbn + 1);

    const std::optional<IsoExtent> data = findEntry(root, "DATA");
    ASSERT_TRUE(data);
    const std::optional<IsoExtent> big = findEntry(*data, "BIG.BIN;1");
    ASSERT_TRUE(big);
    ASSERT_EQ(big->size, big_.size());
    readSectors(big->lbn, 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(at(kBuffer)), big->size), big_);
}

}  // namespace
}  // namespace vektest

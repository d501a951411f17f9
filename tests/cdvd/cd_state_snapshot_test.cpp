/*
 * Checks that cdDebugSnapshot turns a CdState into a plain copy that a debug panel can read. Each
 * test uses its own CdState, filled by registerLooseFile, rebuildLooseIndexes or an image size
 * query, and then compares the copy with what went in. The last test takes copies on a second
 * thread while the state is changing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "cdvd/cd_sector_source.h"
#include "cdvd/cd_state.h"
#include "cdvd/cd_state_snapshot.h"
#include "cdvd/loose_file_index.h"
#include "tests/cdvd/cd_test_fixture.h"

namespace vektest {
namespace {

using namespace ps2_stubs;

using CdSnapshotTest = CdTest;

TEST_F(CdSnapshotTest, CopiesTheFieldsAndListsTheFilesByBaseLbn) {
    CdState local;
    // The keys are not in alphabetical order, so a list sorted by key would fail the checks below.
    // Registration order is also base LBN order, as each file gets the next free pseudo LBN.
    for (const char* key : {"m.bin", "a.bin", "z.bin", "c.bin"}) {
        registerLooseFile(local, key, std::string("/host/") + key, 3000);
    }
    local.lastError = true;
    local.initialized = true;
    local.mode = 5;
    local.streamingLbn = 0x100002;
    const std::string root = (temp.path() / "loose").string();
    // One real file for the indexes to find. The four registered names have no file behind them,
    // and the index counts of 1 show that the two sets are kept apart.
    temp.write("loose/one.bin", "1");
    rebuildLooseIndexes(local, root);

    const CdDebugSnapshot copy = cdDebugSnapshot(local);
    EXPECT_EQ(copy.initialized, 1);
    // The flag is shown as the guest sees it through sceCdGetError, -1 for an error.
    EXPECT_EQ(copy.lastError, -1);
    EXPECT_EQ(copy.mode, 5u);
    EXPECT_EQ(copy.streamingLbn, 0x100002u);
    EXPECT_EQ(copy.endLbn, kCdNoEndLbn);
    // 3,000 bytes need two sectors of 2,048, yet each file moves the next LBN by 3, which leaves
    // one unused sector between files.
    EXPECT_EQ(copy.nextPseudoLbn, 0x100000u + 4 * 3);
    EXPECT_EQ(copy.resolvedRoot, root);
    EXPECT_EQ(copy.leafIndexRoot, root);
    EXPECT_EQ(copy.leafIndexBuilt, 1);
    EXPECT_EQ(copy.leafIndexEntries, 1u);
    EXPECT_EQ(copy.looseIndexEntries, 1u);
    ASSERT_EQ(copy.files.size(), 4u);
    EXPECT_EQ(copy.files[0].key, "m.bin");
    EXPECT_EQ(copy.files[3].key, "c.bin");
    for (size_t i = 1; i < copy.files.size(); ++i) EXPECT_LT(copy.files[i - 1].baseLbn, copy.files[i].baseLbn);
    EXPECT_EQ(copy.files[1].hostPath, "/host/a.bin");
    EXPECT_EQ(copy.files[1].sectors, 2u);
    EXPECT_EQ(copy.files[1].bytes, 3000u);
}

TEST_F(CdSnapshotTest, TheImageCacheIsShownAfterItsFirstQuery) {
    const std::filesystem::path image = useNumberedImage(10);
    CdState local;
    // Taking a snapshot does not itself look at the image, so the size stays invalid until
    // cdImageSectorCount has filled the cache.
    EXPECT_EQ(cdDebugSnapshot(local).imageValid, 0);
    uint64_t sectors = 0;
    ASSERT_TRUE(cdImageSectorCount(local, sectors));
    EXPECT_EQ(sectors, 10u);
    const CdDebugSnapshot copy = cdDebugSnapshot(local);
    EXPECT_EQ(copy.imageValid, 1);
    EXPECT_EQ(copy.imageSize, 10u * kCdSectorSize);
    EXPECT_EQ(copy.imageSizePath, image.string());
    EXPECT_EQ(copy.imagePath, image.string());
}

// The panel copies the state on its own thread while the game thread
// registers files and rebuilds the indexes: every copy is whole.
TEST_F(CdSnapshotTest, CopiesTakenWhileTheGameThreadChangesTheStateAreWhole) {
    CdState local;
    const std::string root = (temp.path() / "loose").string();
    for (int i = 0; i < 20; ++i) temp.write("loose/f" + std::to_string(i) + ".bin", "x");
    std::atomic<bool> done{false};
    std::atomic<int> copies{0};
    std::thread panel([&] {
        while (!done.load()) {
            const CdDebugSnapshot copy = cdDebugSnapshot(local);
            for (size_t i = 1; i < copy.files.size(); ++i) {
                // Base LBNs must rise strictly. An equal or falling pair, or an entry without its
                // host path, means the list was copied in the middle of a change.
                if (copy.files[i - 1].baseLbn >= copy.files[i].baseLbn || copy.files[i].hostPath.empty()) {
                    ADD_FAILURE() << "a torn copy";
                }
            }
            copies.fetch_add(1);
        }
    });
    // Goes on until the panel has copied a number of times during the changes.
    int registered = 0;
    // Makes at least 1,000 changes and goes on until 20 copies are done, so a panel thread that
    // starts late still overlaps with them. Each key is new, so registered is also the number of
    // files expected.
    for (int i = 0; i < 1000 || copies.load() < 20; ++i, ++registered) {
        registerLooseFile(local, "k" + std::to_string(i), "/host/file-" + std::to_string(i), 100 + i);
        local.streamingLbn = static_cast<uint32_t>(i);
        // The rebuild lists a directory, so it runs on each hundredth round only. It must not drop
        // registered files, which the final count confirms.
        if (i % 100 == 0) rebuildLooseIndexes(local, root);
    }
    done.store(true);
    // Joined before local and the two atomics go out of scope, since the panel thread holds
    // references to them.
    panel.join();
    EXPECT_EQ(cdDebugSnapshot(local).files.size(), static_cast<size_t>(registered));
}

}  // namespace
}  // namespace vektest

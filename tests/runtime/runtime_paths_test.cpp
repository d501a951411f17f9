/*
 * Checks how the process-wide runtime paths are derived and stored. The defaults follow the
 * current directory, setFromElf takes the roots from the folder of the executable, and set keeps
 * what it is given and fills the gaps. Stored paths come out absolute and normalized. The paths
 * under /games need not exist, since the work is done on their text.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/runtime_paths.h"

namespace fs = std::filesystem;

namespace {
// Each case starts from the defaults and leaves the process-wide instance as it found it.
class RuntimePathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixture saves the shared paths before it sets the defaults; the other way round, the
        // values of the process would be lost.
        saved_ = RuntimePaths::get();
        RuntimePaths::set(RuntimePaths::defaults());
    }
    void TearDown() override { RuntimePaths::set(saved_); }

private:
    RuntimePaths saved_;
};
}  // namespace

TEST_F(RuntimePathsTest, DefaultsFollowTheCurrentDirectory) {
    const fs::path cwd = fs::current_path().lexically_normal();
    const RuntimePaths p = RuntimePaths::get();
    EXPECT_TRUE(p.elfPath.empty());
    EXPECT_EQ(p.baseFolder, cwd);
    EXPECT_EQ(p.hostRoot, cwd);
    EXPECT_EQ(p.discFilesRoot, cwd);
    EXPECT_EQ(p.memoryCardRoot, cwd / "mc0");
    EXPECT_TRUE(p.discImagePath.empty());
}

TEST_F(RuntimePathsTest, SetFromElfDerivesEveryRootAndKeepsTheDiscImage) {
    RuntimePaths custom = RuntimePaths::get();
    // These two roots are set to show that setFromElf replaces them, while the disc image is left
    // alone.
    custom.hostRoot = "/elsewhere/host";
    custom.memoryCardRoot = "/elsewhere/cards";
    custom.discImagePath = "/discs/game.iso";
    RuntimePaths::set(custom);

    RuntimePaths::setFromElf("/games/x/../x/./SLES_584.16");
    const RuntimePaths p = RuntimePaths::get();
    EXPECT_EQ(p.elfPath, fs::path("/games/x/SLES_584.16"));
    EXPECT_EQ(p.baseFolder, fs::path("/games/x"));
    EXPECT_EQ(p.hostRoot, fs::path("/games/x"));
    EXPECT_EQ(p.discFilesRoot, fs::path("/games/x"));
    EXPECT_EQ(p.memoryCardRoot, fs::path("/games/x/mc0"));
    EXPECT_EQ(p.discImagePath, fs::path("/discs/game.iso"));
}

TEST_F(RuntimePathsTest, RelativePathsBecomeAbsoluteAgainstTheCurrentDirectory) {
    const fs::path cwd = fs::current_path();
    // An empty path stays empty and does not become the current directory, so "not set" can still
    // be told apart.
    EXPECT_TRUE(RuntimePaths::makeAbsolute("").empty());
    EXPECT_EQ(RuntimePaths::makeAbsolute("a/./b/../c"), (cwd / "a/c").lexically_normal());

    RuntimePaths::setFromElf("game/SLES_584.16");
    EXPECT_EQ(RuntimePaths::get().baseFolder, (cwd / "game").lexically_normal());
}

TEST_F(RuntimePathsTest, SetFillsOnlyTheEmptyFieldsFromTheExecutable) {
    RuntimePaths given;
    given.elfPath = "/games/y/SLES_584.16";
    // A given root wins over the folder of the executable but is still normalized, here to
    // /hostroot. The base folder, disc files and memory card are left empty and follow /games/y.
    given.hostRoot = "/host/../hostroot";
    given.discImagePath = "disc.iso";
    RuntimePaths::set(given);

    const RuntimePaths p = RuntimePaths::get();
    EXPECT_EQ(p.baseFolder, fs::path("/games/y"));
    EXPECT_EQ(p.hostRoot, fs::path("/hostroot"));
    EXPECT_EQ(p.discFilesRoot, fs::path("/games/y"));
    EXPECT_EQ(p.memoryCardRoot, fs::path("/games/y/mc0"));
    // The relative disc image is joined to the current directory, not to the folder of the
    // executable.
    EXPECT_EQ(p.discImagePath, (fs::current_path() / "disc.iso").lexically_normal());
}

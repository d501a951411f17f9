#pragma once
// Runs one test of this test program in a child copy of it on a virtual X
// display of its own: Xvfb is started with a display number it picks, the
// child runs with DISPLAY set, SDL's X11 video driver, VEK_TEST_UNDER_X=1 and
// the caller's further environment words, and must pass. The caller skips
// where Xvfb is missing.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace vektest {

inline void runChildTestUnderX(const std::string& testFilter, const std::string& environmentWords = "") {
    TempDir folder;
    const std::string script = R"sh(
cd "$1" || exit 2
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x720x24 3> display.txt 2> xvfb-err.txt &
xvfb=$!
i=0; while [ $i -lt 600 ] && [ ! -s display.txt ]; do sleep 0.05; i=$((i+1)); done
[ -s display.txt ] || { kill $xvfb; exit 3; }
DISPLAY=":$(head -n 1 display.txt)" SDL_VIDEODRIVER=x11 )sh" + environmentWords +
                               R"sh( VEK_TEST_UNDER_X=1 \
  "$2" --gtest_filter=)sh" + testFilter + R"sh( > child.txt 2>&1
status=$?
kill $xvfb; wait $xvfb
exit $status
)sh";
    std::ofstream(folder / "run.sh") << script;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command =
        "sh '" + (folder / "run.sh").string() + "' '" + folder.path().string() + "' '" + self + "'";
    const int status = std::system(command.c_str());
    std::stringstream child;
    child << std::ifstream(folder / "child.txt").rdbuf();
    ASSERT_TRUE(WIFEXITED(status)) << child.str();
    EXPECT_EQ(WEXITSTATUS(status), 0) << child.str();
    EXPECT_NE(child.str().find("[  PASSED  ] 1 test"), std::string::npos) << child.str();
}

// Registers a test body only in the child run (VEK_TEST_UNDER_X set), so that
// test discovery never lists it and a skip in a summary always means
// something is missing.
template <typename Body>
bool registerChildTestUnderX(const char* suite, const char* name, const char* file, int line) {
    if (std::getenv("VEK_TEST_UNDER_X") == nullptr) return false;
    ::testing::RegisterTest(suite, name, nullptr, nullptr, file, line, []() -> ::testing::Test* { return new Body; });
    return true;
}

}  // namespace vektest

// A test that runs only inside runChildTestUnderX's child: written as TEST,
// listed only there.
#define VEK_CHILD_TEST_UNDER_X(suite, name)                                                                  \
    class suite##_##name##_ChildBody : public ::testing::Test {                                             \
    public:                                                                                                  \
        void TestBody() override;                                                                            \
    };                                                                                                       \
    [[maybe_unused]] static const bool suite##_##name##_childRegistered =                                   \
        ::vektest::registerChildTestUnderX<suite##_##name##_ChildBody>(#suite, #name, __FILE__, __LINE__); \
    void suite##_##name##_ChildBody::TestBody()

/*
 * Checks the step that keeps a relative path below a host folder. normalizeBelowRoot works on the
 * text alone, findEntryIgnoringCase looks into a real folder, and resolveBelowHostRoot gives the
 * final host path or refuses with an empty one.
 */
#include "runtime/host_root.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(HostRootNormalize, ConfinesToTheRoot) {
    // An empty expected text means the root itself, not a refusal. A drive prefix is refused only
    // at the start, so the C: inside a/C:/b is an ordinary name.
    const struct {
        const char* relative;
        const char* expected;  // nullptr: refused
    } cases[] = {
        {"", ""},
        {".", ""},
        {"a/./b//c/", "a/b/c"},
        {"a\\b\\..\\c", "a/c"},
        {"a/..", ""},
        {"..", nullptr},
        {"a/../../b", nullptr},
        {"/etc/passwd", nullptr},
        {"\\\\server\\share", nullptr},
        {"C:", nullptr},
        {"c:/x", nullptr},
        {"D:rel", nullptr},
        {"a/C:/b", "a/C:/b"},
    };
    for (const auto& c : cases) {
        const auto normal = normalizeBelowRoot(c.relative);
        if (!c.expected) {
            EXPECT_FALSE(normal.has_value()) << c.relative;
        } else {
            ASSERT_TRUE(normal.has_value()) << c.relative;
            EXPECT_EQ(normal->string(), c.expected) << c.relative;
        }
    }
    // A component holding a zero byte is refused: the host would cut the
    // name there, and "..\0/x" would climb out.
    using namespace std::string_view_literals;
    // The sv suffix keeps the length of each literal; a plain C string would end at its first zero
    // byte.
    for (const std::string_view withZero : {"..\0/x"sv, "a/b\0c"sv, "\0"sv, "a/\0/.."sv}) {
        EXPECT_FALSE(normalizeBelowRoot(withZero).has_value());
    }
}

TEST(HostRootLookup, ExactNameFirstThenSmallestCaseBlindMatch) {
    vektest::TempDir temp;
    temp.write("abc", "1");
    temp.write("ABC", "2");
    temp.write("Only", "3");
    EXPECT_EQ(findEntryIgnoringCase(temp.path(), "abc"), "abc");
    // Both files match aBc without case. ABC is smaller than abc in byte order, so the answer does
    // not depend on the order of the folder listing.
    EXPECT_EQ(findEntryIgnoringCase(temp.path(), "aBc"), "ABC");
    EXPECT_EQ(findEntryIgnoringCase(temp.path(), "ONLY"), "Only");
    EXPECT_FALSE(findEntryIgnoringCase(temp.path(), "none").has_value());
    EXPECT_FALSE(findEntryIgnoringCase(temp.path() / "missing", "x").has_value());
}

TEST(HostRootResolve, RootMayNotExistYet) {
    vektest::TempDir temp;
    fs::path host;
    ASSERT_TRUE(resolveBelowHostRoot(temp.path() / "mc0", "SAVE/icon.sys", host));
    EXPECT_EQ(host, temp.path() / "mc0" / "SAVE" / "icon.sys");
    EXPECT_FALSE(resolveBelowHostRoot(fs::path(), "x", host));
    // The path still held the result of the call before, so this shows that a refusal clears it.
    EXPECT_TRUE(host.empty());
}

TEST(HostRootResolve, LinkLoopIsRefused) {
    vektest::TempDir temp;
    // The link points to itself, so following it must end in a refusal and not go on forever.
    fs::create_symlink("loop", temp.path() / "loop");
    fs::path host;
    EXPECT_FALSE(resolveBelowHostRoot(temp.path(), "loop/x", host));
}

TEST(HostRootWithin, ComponentWise) {
    EXPECT_TRUE(pathIsWithin("/a/b/c", "/a/b"));
    EXPECT_TRUE(pathIsWithin("/a/b", "/a/b/"));
    // The text /a/bc begins with /a/b, but the component bc is not b.
    EXPECT_FALSE(pathIsWithin("/a/bc", "/a/b"));
    EXPECT_FALSE(pathIsWithin("/a", "/a/b"));
}

}  // namespace

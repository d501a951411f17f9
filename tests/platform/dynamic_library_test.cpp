/*
 * Checks that platform::DynamicLibrary opens a library by absolute path only, names what failed in
 * lastError, and gives up its handle when moved from. The successful case needs a real library, so
 * it asks the dynamic loader which file the running program's cos came from and opens that file.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace {

// The C math library this test program itself runs with, by absolute path.
std::filesystem::path mathLibraryPath() {
    Dl_info info{};
    // The typed pointer selects the double version among the overloads of cos. dladdr then finds
    // the file that holds that address; if it cannot, the empty path returned fails the caller's
    // is_absolute check.
    double (*cosine)(double) = &::cos;
    if (dladdr(reinterpret_cast<void*>(cosine), &info) == 0 || info.dli_fname == nullptr) return {};
    return std::filesystem::canonical(info.dli_fname);
}

TEST(DynamicLibrary, RefusesARelativePath) {
    platform::DynamicLibrary library;
    // The loader could find this bare name on its search path, so the refusal has to come from
    // open itself.
    EXPECT_FALSE(library.open("libm.so.6"));
    EXPECT_FALSE(library.isOpen());
    EXPECT_NE(library.lastError().find("not an absolute path"), std::string::npos) << library.lastError();
    EXPECT_NE(library.lastError().find("libm.so.6"), std::string::npos);
}

TEST(DynamicLibrary, ReportsTheLoadersErrorForAMissingFile) {
    platform::DynamicLibrary library;
    EXPECT_FALSE(library.open("/nonexistent/vek-vu.so"));
    EXPECT_FALSE(library.isOpen());
    EXPECT_NE(library.lastError().find("/nonexistent/vek-vu.so"), std::string::npos) << library.lastError();
}

TEST(DynamicLibrary, LoadsALibraryByAbsolutePathAndResolvesSymbols) {
    const std::filesystem::path path = mathLibraryPath();
    ASSERT_TRUE(path.is_absolute()) << path;

    platform::DynamicLibrary library;
    ASSERT_TRUE(library.open(path)) << library.lastError();
    auto cosine = library.function<double (*)(double)>("cos");
    ASSERT_NE(cosine, nullptr) << library.lastError();
    EXPECT_EQ(cosine(0.0), 1.0);

    EXPECT_EQ(library.symbol("vekvu_not_exported"), nullptr);
    EXPECT_NE(library.lastError().find("vekvu_not_exported"), std::string::npos) << library.lastError();

    // After the move only one object owns the handle, so it is not closed twice. The moved-from
    // object reports closed, and after close a lookup gives null with an error text.
    platform::DynamicLibrary moved = std::move(library);
    EXPECT_TRUE(moved.isOpen());
    EXPECT_FALSE(library.isOpen());
    moved.close();
    EXPECT_FALSE(moved.isOpen());
    EXPECT_EQ(moved.symbol("cos"), nullptr);
    EXPECT_FALSE(moved.lastError().empty());
}

}  // namespace

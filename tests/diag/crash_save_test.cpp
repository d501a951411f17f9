// A real crash: a child copy of this test program starts the black box and
// writes through a null pointer; its crash handler must leave a "crash" save
// whose text places the fault in the crashing function.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/mman.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "diag/black_box.h"
#include "platform/crash_signals.h"
#include "platform/env_switch.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_files.h"

namespace {

namespace fs = std::filesystem;

// A write to a page that allows no access: a real fault, and no undefined
// behaviour of the language that a sanitizer would stop first.
__attribute__((noinline)) void writeToLockedPage(volatile int* target) { *target = 7; }

[[noreturn]] void crashingChild(const std::string& folder) {
    BlackBoxConfig config;
    config.folder = folder.c_str();
    config.captureConsoleOn = false;
    config.imagesInRam = 4;
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    BlackBox::start(config);
    writeToLockedPage(static_cast<volatile int*>(page));
    _exit(0);  // not reached
}

TEST(CrashSave, ASegfaultLeavesACrashSaveWithImageOffsets) {
    vektest::TempDir dir;
    const std::string folder = (dir / "saves").string();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) crashingChild(folder);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);

    fs::path save;
    for (const auto& entry : fs::directory_iterator(folder)) save = entry.path();
    ASSERT_FALSE(save.empty());
    EXPECT_TRUE(save.filename().string().ends_with("_crash")) << save;
    EXPECT_FALSE(fs::exists(save / "state.txt"));
    const std::string info = vektest::readFile(save / "info.txt");
    vektest::positionOf(info, "reason: crash\n");
    vektest::positionOf(info, "signal 11 (SIGSEGV), thread ");
    vektest::positionOf(info, ", access kind 2 to 0x");  // a page without access rights
    vektest::positionOf(info, "\nstack (image offsets, read them with the link map): +0x");

    // The fault's offset lies inside writeToLockedPage.
    const platform::CodeLocation function = platform::locateCode(uint64_t(reinterpret_cast<uintptr_t>(&writeToLockedPage)));
    ASSERT_TRUE(function.inMainImage);
    const size_t at = info.find("at image+0x");
    ASSERT_NE(at, std::string::npos);
    const uint64_t offset = std::stoull(info.substr(at + 11), nullptr, 16);
    EXPECT_GE(offset, function.offset);
    EXPECT_LT(offset, function.offset + 512);
    vektest::positionOf(vektest::readFile(save / "summary.txt"), "crash: signal 11 (SIGSEGV), thread ");
    vektest::positionOf(vektest::readFile(save / "log.txt"), "[blackbox] signal 11 at image+0x");
}

}  // namespace

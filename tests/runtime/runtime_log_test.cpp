/*
 * Checks the runtime log, a ring of limited size whose entries carry rising sequence numbers. The
 * ring tests use a RuntimeLog of their own, while the macro tests write to stdout and to the
 * process-wide instance, which may already hold entries. A snapshot lists the oldest entry first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runtime/runtime_log.h"

namespace {

TEST(RuntimeLogRing, WrapsAt4096KeepingSequenceNumbers) {
    RuntimeLog log;
    for (int i = 1; i <= 4097; ++i) log.append("line " + std::to_string(i));
    const auto entries = log.snapshot();
    ASSERT_EQ(entries.size(), RuntimeLog::kCapacity);
    EXPECT_EQ(entries.front().sequence, 2u);
    EXPECT_EQ(entries.front().text, "line 2");
    EXPECT_EQ(entries.back().sequence, 4097u);
    EXPECT_EQ(entries.back().text, "line 4097");
}

TEST(RuntimeLogRing, EmptyPausedAndClearedAppendsKeepNumberingWithoutGaps) {
    RuntimeLog log;
    log.append("a");
    log.append("");  // ignored, no number used
    log.setPaused(true);
    EXPECT_TRUE(log.isPaused());
    // An append while paused is dropped without using a number, so "b" below gets 2, right after
    // "a".
    log.append("dropped");
    log.setPaused(false);
    log.append("b");
    auto entries = log.snapshot();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].sequence, 1u);
    EXPECT_EQ(entries[1].sequence, 2u);
    EXPECT_EQ(entries[1].text, "b");

    log.clear();
    EXPECT_TRUE(log.snapshot().empty());
    log.append("c");
    entries = log.snapshot();
    ASSERT_EQ(entries.size(), 1u);
    // Clearing removes the entries but not the count: numbers 1 and 2 are gone, and the next is 3.
    EXPECT_EQ(entries[0].sequence, 3u);
}

TEST(RuntimeLogMacro, WritesStdoutUnchangedAndAppendsOneEntry) {
    const size_t before = RuntimeLog::instance().snapshot().size();
    testing::internal::CaptureStdout();
    RUNTIME_LOG("Registered code region: %x - %x", 0x100000u, 0x200000u);
    RUNTIME_LOG("%s", "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Registered code region: 100000 - 200000");
    const auto entries = RuntimeLog::instance().snapshot();
    // Only the first of the two messages adds an entry, as the second is empty. A ring that was
    // already full stays at its capacity.
    ASSERT_EQ(entries.size(), std::min(before + 1, RuntimeLog::kCapacity));
    EXPECT_EQ(entries.back().text, "Registered code region: 100000 - 200000");
}

TEST(RuntimeLogMacro, LongMessagesAreKeptWhole) {
    // The length is there to expose a formatting buffer of fixed size that would cut the message.
    const std::string longText(2000, 'x');
    testing::internal::CaptureStdout();
    RUNTIME_LOG("[vek] %s\n", longText.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[vek] " + longText + "\n");
    EXPECT_EQ(RuntimeLog::instance().snapshot().back().text, "[vek] " + longText + "\n");
}

TEST(RuntimeLogRing, CallTraceFileIsInTheCurrentFolder) {
    EXPECT_EQ(std::filesystem::path(RuntimeLog::callTraceFilePath()),
              std::filesystem::current_path() / "ps2_log.txt");
}

}  // namespace

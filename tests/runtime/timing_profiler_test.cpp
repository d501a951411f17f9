/*
 * Tests TimingProfiler against a clock that moves when a test adds to gNowNs, so the expected
 * totals are exact arithmetic. A test opens a section through TimedSection or beginSection,
 * advances the clock, closes the section, then reads the per-category totals or the text written
 * to a temporary stream. The fixture resets the clock and opens a new stream before each test.
 * Nested sections are closed innermost first, because an ending section's time is taken off the
 * one around it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "runtime/timing_profiler.h"

namespace {

// A clock the test moves by hand.
uint64_t gNowNs = 0;
uint64_t fakeClock() { return gNowNs; }

constexpr uint64_t kMs = 1'000'000;

class TimingProfilerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Starting above zero lets the disabled test tell a startNs left at 0 from a real clock
        // reading.
        gNowNs = 1'000 * kMs;
        report_ = std::tmpfile();
        ASSERT_NE(report_, nullptr);
    }
    void TearDown() override { std::fclose(report_); }

    // Returns everything reported so far, not just the newest report. Reading on to end of file
    // leaves the stream positioned so that a later report is appended.
    std::string reportText() {
        std::fflush(report_);
        std::rewind(report_);
        std::string text;
        char buffer[512];
        while (size_t n = std::fread(buffer, 1, sizeof(buffer), report_)) text.append(buffer, n);
        return text;
    }

    std::FILE* report_ = nullptr;
};

TEST_F(TimingProfilerTest, NestedSectionTimeIsSubtractedFromTheEnclosingOne) {
    TimingProfiler profiler(true, &fakeClock, report_);
    {
        TimedSection gif(profiler, TimingCategory::Gif);
        gNowNs += 3 * kMs;
        {
            TimedSection vu1(profiler, TimingCategory::Vu1);
            gNowNs += 4 * kMs;
        }
        gNowNs += 3 * kMs;
    }
    // The outer section spans 3 + 4 + 3 = 10 ms and loses the 4 ms spent in the nested one.
    EXPECT_EQ(profiler.totalNs(TimingCategory::Gif), 6 * kMs);
    EXPECT_EQ(profiler.totalNs(TimingCategory::Vu1), 4 * kMs);
    EXPECT_EQ(profiler.totalCount(TimingCategory::Gif), 1u);
    EXPECT_EQ(profiler.totalCount(TimingCategory::Vu1), 1u);
    EXPECT_EQ(profiler.totalCount(TimingCategory::Iop), 0u);
}

TEST_F(TimingProfilerTest, SectionsDeeperThan32LevelsStillCount) {
    TimingProfiler profiler(true, &fakeClock, report_);
    TimingProfiler::Section sections[40];
    for (auto& section : sections) section = profiler.beginSection(TimingCategory::Iop);
    for (int i = 39; i >= 0; --i) {
        gNowNs += kMs;
        profiler.endSection(sections[i]);
    }
    EXPECT_EQ(profiler.totalCount(TimingCategory::Iop), 40u);
    // Each section ends 1 ms after the one inside it. Levels 1-32 subtract
    // their nested time (1 ms each); the 8 deeper ones (whole times 8..1 ms)
    // subtract nothing and only level 33 reports to level 32.
    EXPECT_EQ(profiler.totalNs(TimingCategory::Iop), (32 + 36) * kMs);
}

TEST_F(TimingProfilerTest, ReportComesOnlyAfterFiveSeconds) {
    TimingProfiler profiler(true, &fakeClock, report_);
    auto timed = [&](TimingCategory category, uint64_t ns) {
        auto section = profiler.beginSection(category);
        gNowNs += ns;
        profiler.endSection(section);
    };
    timed(TimingCategory::Vu1, kMs);  // first end: sets the report time only
    gNowNs += 4'000 * kMs;
    timed(TimingCategory::Gif, 500 * kMs);
    EXPECT_EQ(reportText(), "");

    // The first end was at 1,001 ms and this one is at 6,001 ms, a span of 5,000 ms; the Gif end
    // at 5,501 ms was 4,500 ms in.
    timed(TimingCategory::Vif1, 500 * kMs);  // 5.001 s after the first end
    const std::string text = reportText();
    EXPECT_EQ(text.rfind("[vek-time] last 5.0 s, ms per second (1000 = a whole thread): vu1 ", 0), 0u) << text;
    // 500 ms over 5 s gives 100 per second; the 1 ms of vu1 gives 0.2 and prints as 0, though its
    // run is counted.
    EXPECT_NE(text.find("vu1 0 (1 runs), vif1 100, gif 100 (1 packets), iop 0; the rest of the game thread is "
                        "game code + waiting\n"),
              std::string::npos)
        << text;

    timed(TimingCategory::Gif, kMs);  // the window restarted
    EXPECT_EQ(reportText(), text);
}

TEST_F(TimingProfilerTest, DisabledProfilerRecordsNothing) {
    TimingProfiler profiler(false, &fakeClock, report_);
    auto section = profiler.beginSection(TimingCategory::Gif);
    EXPECT_EQ(section.startNs, 0u);
    // Six seconds is longer than the report interval, so an enabled profiler would have had time
    // to report.
    gNowNs += 6'000 * kMs;
    profiler.endSection(section);
    EXPECT_EQ(profiler.totalCount(TimingCategory::Gif), 0u);
    EXPECT_EQ(reportText(), "");
}

}  // namespace

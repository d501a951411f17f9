// The summary of a save, item by item, against golden lines.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "diag/save_summary.h"

namespace {

using BlackBox::LogEntry;
using BlackBox::SpeedRecord;
using BlackBox::SummaryInputs;

// Fills in the inputs of a save summary by hand, has it written to memory and compares single
// lines, found by their opening words. The fixture sets a save at 100 s on a made-up clock; tests
// then add speed records and log lines around that time, or move the save or the last frame. The
// hooks do no work here: setting them switches parts of the summary on, while the figures and
// texts checked come from the records and the log.
uint64_t countHook() { return 0; }
void textHook(char*, size_t) {}

std::string summaryOf(const SummaryInputs& in) {
    char* text = nullptr;
    size_t size = 0;
    std::FILE* file = open_memstream(&text, &size);
    BlackBox::writeSummary(file, in);
    // The stream settles the buffer's address and size when it is closed, so the string is built
    // only afterwards. The buffer then belongs to the caller, hence the free.
    std::fclose(file);
    std::string out(text, size);
    free(text);
    return out;
}

class SummaryTest : public ::testing::Test {
protected:
    // in only points to config and ring, so a test may change either after this and the next
    // summary sees it.
    SummaryTest() : ring(1024) {
        config.loadPrefixes = loads;
        config.progressName = "pad reads";
        in.config = &config;
        in.saveTime = 100.0;
        in.now = 100.5;
        in.framesAtSave = 6000;
        in.reason = "key";
        in.lastFrameTime = 99.99;
        in.bestFramesPerSecond = 60.0;
        in.logRing = &ring;
    }
    // Appends one record; callers add them in order of time. The fixed gap is the "worst 17 ms" of
    // the table.
    void second(double time, float fps, float progress = 0.0f, int32_t newImages = 0) {
        SpeedRecord r;
        r.time = time;
        r.framesPerSecond = fps;
        r.progressPerSecond = progress;
        r.newImages = newImages;
        r.worstGapMs = 17.0f;
        in.history.push_back(r);
    }
    void line(const char* text, double time, bool periodic = false) {
        LogEntry& e = ring[in.logSequence % 1024];
        std::snprintf(e.text, sizeof e.text, "%s", text);
        e.time = time;
        e.frame = uint64_t(time * 60);
        e.periodic = periodic;
        ++in.logSequence;
    }
    // The newline in front ties head to the start of a line, which also means that the summary's
    // very first line cannot be found. When nothing matches, the whole summary is returned, so the
    // failed comparison prints it.
    std::string lineStarting(const std::string& summary, const std::string& head) {
        const size_t at = summary.find("\n" + head);
        if (at == std::string::npos) return "(no line " + head + ")\n" + summary;
        return summary.substr(at + 1, summary.find('\n', at + 1) - at - 1);
    }

    // The null entry ends the list, since config gets a pointer and no count.
    const char* loads[2] = {"[load]", nullptr};
    BlackBoxConfig config;
    std::vector<LogEntry> ring;
    SummaryInputs in;
};

TEST_F(SummaryTest, SlowNowAndAnEarlierDrop) {
    for (int t = 90; t <= 96; ++t) second(t, 60);
    // Four slow records in a row, 97 to 100, make the "last 4 s"; 20 of 60 is the 33%.
    for (int t = 97; t <= 100; ++t) second(t, 20);
    EXPECT_EQ(lineStarting(summaryOf(in), "speed:"),
              "speed: SLOW NOW, about 20 frames/s for the last 4 s, against a best of 60/s (33%). The pictures can look "
              "normal: this line is what tells it");
    // One good record ends the slow spell, which is then told as past and dated by its last slow
    // record, 100.0.
    second(100.4, 59);
    EXPECT_EQ(lineStarting(summaryOf(in), "speed:"),
              "speed: normal now, 59 frames/s; it dropped to about 20/s for 4 s, until 100.0 s (best 60/s)");
    in.history.clear();
    second(98, 60);
    // A single slow second between two good ones is not told as a drop.
    second(99, 20);
    second(100, 60);
    EXPECT_EQ(lineStarting(summaryOf(in), "speed:"), "speed: normal, no drop in the last 30 s (best 60/s)");
    // The gap runs from the last frame to the save, 100.0 - 92.0 = 8.0 s, and outranks the
    // records, which still end at 60 frames/s.
    in.lastFrameTime = 92.0;
    EXPECT_EQ(lineStarting(summaryOf(in), "speed:"), "speed: NO NEW FRAME for 8.0 s (best 60/s)");
}

TEST_F(SummaryTest, LoadingLines) {
    EXPECT_EQ(lineStarting(summaryOf(in), "loading:"), "loading: no read in the log");
    line("[load] disc sector 5", 99.5);
    EXPECT_EQ(lineStarting(summaryOf(in), "loading:"),
              "loading: no, only 1 read around 99.50 s (a load means reads that continue)");
    // Empties the log: the old entry stays in the ring but is no longer counted.
    in.logSequence = 0;
    // Six reads one second apart form one group. Its 6.0 s run from the first read at 94 to the
    // save at 100, not to the last read at 99.
    for (int k = 0; k < 6; ++k) line("[load] disc sector 9", 94.0 + k);
    // Newer than the last read but without the load prefix, so the group still ends at 99.00 s
    // below.
    line("[speed] frames/s=60.0", 99.2, true);
    EXPECT_EQ(lineStarting(summaryOf(in), "loading:"), "loading: YES, reads going on for 6.0 s (6 since 94.00 s)");
    in.saveTime = 104.0;
    EXPECT_EQ(lineStarting(summaryOf(in), "loading:"),
              "loading: no, no read for the last 5.0 s (the last group: 6 reads, 94.00-99.00 s)");
}

TEST_F(SummaryTest, TableLeavesOutAllButTheLast14Groups) {
    config.progressCounterHook = &countHook;
    // Speeds alternate between 30 and 60, so no two neighbours share a group and 20 records give
    // 20 groups, 6 more than are shown. Each record covers the second before its time: k = 6 lies
    // at 92.0 and is printed as 91.0-92.0.
    for (int k = 0; k < 20; ++k) second(89.0 + k * 0.5, k % 2 ? 60 : 30, 60, 3);
    in.newestSheetStart = 0.0;
    const std::string summary = summaryOf(in);
    const size_t at = summary.find("  (6 earlier groups left out)\n");
    ASSERT_NE(at, std::string::npos) << summary;
    const std::string rest = summary.substr(at);
    EXPECT_NE(rest.find("\n  91.0-92.0 s: fps 30, logic 60, new 3, worst 17 ms\n"), std::string::npos) << rest;
    EXPECT_NE(rest.find("\n  97.5-98.5 s: fps 60, logic 60, new 3, worst 17 ms\n"), std::string::npos) << rest;
    size_t lines = 0;
    // The count starts at the left-out line, so it covers just the groups printed after it.
    for (size_t p = rest.find(" s: fps "); p != std::string::npos; p = rest.find(" s: fps ", p + 1)) ++lines;
    EXPECT_EQ(lines, 14u);
}

TEST_F(SummaryTest, LogicSceneInputsAndErrors) {
    config.progressCounterHook = &countHook;
    config.sceneTextHook = &textHook;
    config.inputTextHook = &textHook;
    second(99, 60, 60);
    second(100, 60, 0);
    std::string s = summaryOf(in);
    EXPECT_EQ(lineStarting(s, "logic"), "logic (pad reads): the counter never moved");
    // The same two records gave "never moved" a moment ago; this flag alone turns that into
    // "STOPPED".
    in.progressSeen = true;
    s = summaryOf(in);
    EXPECT_EQ(lineStarting(s, "logic"), "logic (pad reads per second): STOPPED, 0 for the last 1 s (60/s before)");
    EXPECT_EQ(lineStarting(s, "inputs"), "inputs (last changes): none in the log");
    EXPECT_EQ(lineStarting(s, "errors"), "errors (last 3): none in the log");
    line("[scene] area 010 scene 2", 50.0);
    // Input lines are marked periodic here and must still be listed.
    line("[input] CROSS", 51.0, true);
    line("texture load failed", 52.0);
    line("[scene] area 011 scene 0", 60.0);
    line("[input] none", 61.0, true);
    s = summaryOf(in);
    EXPECT_EQ(lineStarting(s, "scene:"), "scene: area 011 scene 0 since 60.00 s; before: area 010 scene 2");
    EXPECT_EQ(lineStarting(s, "inputs"), "inputs (last changes): 51.00 CROSS; 61.00 none;");
    EXPECT_NE(s.find("errors (last 3):\n  #3120 52.00 texture load failed\n"), std::string::npos) << s;
    // Besides the error itself, this pins the end of the summary: nothing may stand between the
    // errors and the closing "more:" line.
    EXPECT_TRUE(s.ends_with("errors (last 3):\n  #3120 52.00 texture load failed\nmore: log.txt (last lines), state.txt (threads)\n"));
    // Without a progress hook there is neither a logic line nor a logic column.
    config.progressCounterHook = nullptr;
    s = summaryOf(in);
    // With no "logic" anywhere, both searches give npos and are equal.
    EXPECT_EQ(s.find("logic"), s.find("logic: pad reads"));
}

TEST_F(SummaryTest, PictureCrashAndSentinelLines) {
    in.crashText = "signal 11 (SIGSEGV), thread 7\nstack: +0x10";
    in.hasNewestRecord = true;
    // Frame 5400 at 92.0 s; the final true is what prints "(black)". The 8.0 s run from there to
    // the save at 100.0.
    in.newestRecord = {5400, 92.0, 200, true};
    // A sentinel that has seen no frame and found nothing still gets both its lines, so the reader
    // can tell "nothing found" from "not watching".
    in.sentinelExists = true;
    const std::string s = summaryOf(in);
    EXPECT_EQ(lineStarting(s, "crash:"), "crash: signal 11 (SIGSEGV), thread 7");
    EXPECT_EQ(lineStarting(s, "picture:"),
              "picture: the newest different picture is #5400 at 92.00 s (black); then the same picture for 8.0 s");
    EXPECT_EQ(lineStarting(s, "sentinel ("), "sentinel (checks on every frame): no frame yet");
    EXPECT_EQ(lineStarting(s, "sentinel found"), "sentinel found: nothing (black, same picture, flicker, colour flashes)");
}

}  // namespace

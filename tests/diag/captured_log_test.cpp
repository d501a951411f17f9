// The captured log: its error-word rule, its counters and its ring.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag/captured_log.h"

namespace {

using BlackBox::CapturedLog;
using BlackBox::LogEntry;

// A word matches in either case and inside a longer word. It is excused only by a zero that stands
// alone after it: 0 is, 05 and 0.5 are not. Each occurrence is judged by itself, so a later fail
// still counts, and the black box's own lines do not match.
TEST(CapturedLog, ErrorWordsCountUnlessALoneZeroFollows) {
    const struct {
        const char* text;
        bool matches;
    } cases[] = {
        {"error: 0", false},          {"fail=0", false},          {"missing 0 files", false},
        {"error: 05", true},          {"error 0.5", true},        {"error: 1", true},
        {"Texture fail=0", false},    {"Texture fail=01", true},  {"3 errors", true},
        {"unfailing", true},          {"FATAL", true},            {"all good", false},
        {"error", true},              {"[blackbox] error", false}, {"error: 0 then fail", true},
    };
    for (const auto& c : cases) EXPECT_EQ(BlackBox::matchesErrorWord(c.text, nullptr), c.matches) << c.text;
    // A list given by the caller replaces the built-in words. Null ends it, and the empty word
    // matches nothing, or the second check would fail.
    const char* const words[] = {"Oops", "", nullptr};
    EXPECT_TRUE(BlackBox::matchesErrorWord("oops!", words));
    EXPECT_FALSE(BlackBox::matchesErrorWord("error", words));
}

// The load line also contains an error word but counts only as a load, and the line appended with
// true counts as neither.
TEST(CapturedLog, CountsLoadsAndErrorsOfOrdinaryLinesOnly) {
    const char* const loads[] = {"[load]", nullptr};
    CapturedLog log;
    log.configure(loads, nullptr);
    log.append("[load] disc sector 9 error", false, 1, 0.1);
    log.append("[speed] error", true, 2, 0.2);
    log.append("read failed", false, 3, 0.3);
    EXPECT_EQ(log.loadLines(), 1u);
    EXPECT_EQ(log.errorLines(), 1u);
}

TEST(CapturedLog, KeepsTheLast1024LinesCut) {
    CapturedLog log;
    for (int n = 0; n < 1030; ++n) log.append(("line " + std::to_string(n)).c_str(), false, uint64_t(n), n * 0.01);
    log.append(std::string(300, 'x').c_str(), false, 0, 0.0);
    std::vector<LogEntry> ring;
    EXPECT_EQ(log.copyTo(ring), 1031u);
    EXPECT_STREQ(ring[0].text, "line 1024");
    EXPECT_STREQ(ring[5].text, "line 1029");
    EXPECT_EQ(ring[6].frame, 0u);
    EXPECT_EQ(std::string(ring[6].text).size(), 159u);
    EXPECT_STREQ(ring[7].text, "line 7");  // lines 0 to 6 are gone
}

}  // namespace

// The call tracer over a small function table of hand-written guest
// functions and a map file naming them.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "diag/call_trace.h"
#include "tests/support/fifo_wait.h"
#include "tests/support/runtime/guest_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_files.h"

namespace {

// Guest addresses of the two functions in the table, and the return address that call() puts in
// ra. No function is registered at kCaller; it serves as the caller that the trace lines and the
// spies show.
constexpr uint32_t kCounted = 0x100100;
constexpr uint32_t kOther = 0x100200;
constexpr uint32_t kCaller = 0x200000;

// The smallest complete guest function: it jumps back to ra. A pc equal to kCaller after a call
// therefore shows that the function behind the tracer's wrapper really ran.
void returnToCaller(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->pc = ctx->u32(kRegRa); }

// Makes one guest call through the function table, which is where the tracer puts its wrappers.
// pc, ra and a0 are set anew each time, since the function called before has left pc at the
// caller.
void call(vektest::GuestHarness& harness, uint32_t pc, uint32_t a0) {
    harness.ctx().pc = pc;
    harness.ctx().gpr[kRegRa].u64[0] = kCaller;
    harness.ctx().gpr[kRegA0].u64[0] = a0;
    harness.dispatchOnce();
}

// Makes 3 calls of kOther and then 1000 of kCounted, more than the report keeps, so that the
// total, the per-function counts and the list of last calls each show a different number.
TEST(CallTrace, ReportsTheLast400CallsAndTheCountsOfAMapsFunctions) {
    vektest::GuestHarness harness;
    harness.registerFunction(kCounted, &returnToCaller);
    harness.registerFunction(kOther, &returnToCaller);
    harness.write32(0x1000, 5);  // already 5 at the first traced call
    setenv("VEK_GUARDIA", "1000", 1);
    // Two spies on the same function, joined by a plus sign, each with its caller after the comma.
    // The calls come from 0x200000, so only the second one matches.
    setenv("VEK_SPIA", "100200,300000+100200,200000", 1);

    testing::internal::CaptureStdout();
    const size_t wrapped = CallTrace::installFromMap(
        &harness.runtime(), "name,address\nf,0x100100\ng,100200\nnothing here\nodd,0x100102\ntwice,100100\nlow,0x10\n");
    // Only f and g count, one written with 0x and one without. The header, the line with no
    // address, 0x100102 and 0x10 add nothing, and the second line for 0x100100 does not wrap that
    // function again.
    EXPECT_EQ(wrapped, 2u);
    for (int k = 0; k < 3; ++k) call(harness, kOther, 0);
    for (uint32_t k = 0; k < 1000; ++k) call(harness, kCounted, k);
    CallTrace::printReport();
    const std::string out = testing::internal::GetCapturedStdout();
    unsetenv("VEK_GUARDIA");
    unsetenv("VEK_SPIA");

    vektest::positionOf(out, "[vek] traccia attiva su 2 funzioni\n");
    vektest::positionOf(out, "[vek] guardia [0x1000]: 0x0 -> 0x5, prima di 0x100200 (ra 0x200000, sp=1fffff0, a0=0 a1=0)\n");
    // The guard starts from 0, so the 5 already in memory is reported at the first call. The word
    // does not change after that, so a second guard line would be wrong.
    EXPECT_EQ(out.find("[vek] guardia", out.find("[vek] guardia") + 1), std::string::npos);
    // The spy whose caller matches reports each call; the other prints nothing.
    vektest::positionOf(out, "[vek] spia 0x100200 da 0x200000 (n.3): a0=0");
    vektest::positionOf(out, "[vek] spia 0x100200 -> v0=");
    EXPECT_EQ(out.find("(n.4)"), std::string::npos);
    const size_t report = vektest::positionOf(out, "[vek] traccia: 1003 chiamate; ultime 400:\n");
    // Searches from the report onwards, so that the spy and guard lines printed during the calls
    // cannot satisfy the checks below.
    const std::string calls = out.substr(report);
    // The last 400 of the calls are those of kCounted with a0 from 600 to 999, that is 0x258 to
    // 0x3e7, printed oldest first. The call with 599, 0x257, must have dropped out.
    const size_t first = vektest::positionOf(calls, "[vek]  T 0x100100 da 0x200000 a0=0x258 a1=0x0\n");
    const size_t last = vektest::positionOf(calls, "[vek]  T 0x100100 da 0x200000 a0=0x3e7 a1=0x0\n");
    EXPECT_LT(first, last);
    EXPECT_EQ(calls.find("a0=0x257 "), std::string::npos);
    vektest::positionOf(calls, "[vek] funzioni piu' chiamate (2 diverse):\n[vek]  C 1000 x 0x100100\n[vek]  C 3 x 0x100200\n");
    EXPECT_EQ(harness.ctx().pc, kCaller);
}

// Spies are separated by a plus sign and guards by a comma. At the semicolon the reading ends, and
// what was complete before it is kept: the 3 and the 30 are lost, the entries in front of them are
// not.
TEST(CallTrace, SwitchListsStopAtTheirFirstForeignSeparator) {
    const std::vector<CallTrace::Spy> spies = CallTrace::parseSpyList("1F0A00+2A0010,2A0344;3");
    ASSERT_EQ(spies.size(), 2u);
    EXPECT_EQ(spies[0].pc, 0x1F0A00u);
    EXPECT_EQ(spies[1].caller, 0x2A0344u);
    const std::vector<CallTrace::Guard> guards = CallTrace::parseGuardList("10,0x20;30");
    ASSERT_EQ(guards.size(), 2u);
    EXPECT_EQ(guards[1].address, 0x20u);
    const CallTrace::RamDump dump = CallTrace::parseRamDump("2A0010,3,ram.bin");
    EXPECT_EQ(dump.pc, 0x2A0010u);
    EXPECT_EQ(dump.callNumber, 3u);
    EXPECT_EQ(dump.path, "ram.bin");
    // A null text, which is what getenv gives for an unset variable, is an empty list.
    EXPECT_TRUE(CallTrace::parseSpyList(nullptr).empty());
}

TEST(CallTrace, MapLinesAndSwitchesTakeHexDigitsOnly) {
    vektest::GuestHarness harness;
    harness.registerFunction(kCounted, &returnToCaller);
    testing::internal::CaptureStdout();
    // Signs, blanks and a second prefix are no addresses, though a lenient
    // reader turns each into one inside the table.
    const size_t wrapped = CallTrace::installFromMap(
        &harness.runtime(),
        "name,address\ngood,100100\nneg,-FFFFFFFFFFEF0000\nblank, 100010\ndouble,0x0x100020\nplus,+100030\n");
    const std::string out = testing::internal::GetCapturedStdout();
    // Only the line named good is left. The negative number shows the danger: read as 64 bits with
    // wrap-around, -FFFFFFFFFFEF0000 becomes 0x110000, which looks like an ordinary code address.
    EXPECT_EQ(wrapped, 1u);
    vektest::positionOf(out, "[vek] traccia attiva su 1 funzioni\n");

    // A bad entry ends the list but keeps those before it. In 0x0x10 one prefix is taken, then the
    // digit 0, and the second x ends the reading, so the guard is on address 0. The 17 digits of
    // the last text do not fit in 64 bits, and the 5 behind them is not reached.
    const struct {
        const char* text;
        std::vector<uint32_t> guards;
    } guardCases[] = {
        {"10,20", {0x10, 0x20}}, {"10, 20", {0x10}}, {" 10", {}},     {"+10", {}},
        {"-10", {}},             {"0x0x10", {0}},    {"10,-20", {0x10}}, {"1234567890abcdef0,5", {}},
    };
    for (const auto& c : guardCases) {
        std::vector<uint32_t> got;
        for (const CallTrace::Guard& guard : CallTrace::parseGuardList(c.text)) got.push_back(guard.address);
        EXPECT_EQ(got, c.guards) << c.text;
    }
    // A bad caller drops its whole spy: 1F0A00,+5 gives none, not a spy on 1F0A00 without a
    // caller. A bad entry after the plus sign leaves the first spy standing.
    const struct {
        const char* text;
        size_t count;
    } spyCases[] = {{"1F0A00+2A0010,2A0344", 2}, {" 1F0A00", 0}, {"1F0A00+-5", 1}, {"1F0A00,+5", 0}, {"1F0A00, 5", 0}};
    for (const auto& c : spyCases) EXPECT_EQ(CallTrace::parseSpyList(c.text).size(), c.count) << c.text;
    EXPECT_EQ(CallTrace::parseRamDump(" 2A0010,3,ram.bin").pc, 0u);
}

// A guard and the sentinel on addresses that are no multiple of four watch
// the four bytes from their address, not the aligned word below it.
TEST(CallTrace, UnalignedWatchPointsReadTheBytesTheyName) {
    vektest::GuestHarness harness;
    harness.registerFunction(kCounted, &returnToCaller);
    harness.registerFunction(kOther, &returnToCaller);
    vektest::TempDir dir;
    const std::string map = dir.write("map.csv", "name,address\nf,100100\ng,100200\n").string();
    setenv("VEK_TRACCIA", map.c_str(), 1);
    setenv("VEK_SENTINELLA", "100200", 1);
    setenv("VEK_SENTINELLA_OFF", "2", 1);
    setenv("VEK_GUARDIA", "1002", 1);
    harness.write32(0x1000, 0x11223344);  // the bytes from 0x1002 read 0x1122

    testing::internal::CaptureStdout();
    CallTrace::install(&harness.runtime());
    call(harness, kOther, 0);  // arms the sentinel at sp - 2
    // The offset of 2 is taken from the stack pointer: 0x1fffff0 - 2 = 0x1ffffee, so the watched
    // word crosses a word boundary.
    const uint32_t watched = vektest::GuestHarness::kInitialSp - 2;
    const uint8_t ra[4] = {0x00, 0x00, 0x20, 0x00};  // kCaller, from the unaligned address
    harness.writeBytes(watched, ra, 4);
    call(harness, kCounted, 1);     // the sentinel sees its word
    // Memory is little-endian: the bytes at 0x1002 and 0x1003 stay 22 and 11, so the guard still
    // reads 0x1122.
    harness.write32(0x1000, 0x11225566);  // the two bytes below the guard: silent
    call(harness, kCounted, 2);
    const uint8_t changed = 0x77;
    // The byte at 0x1004 is the third of the guarded four, so 0x1122 becomes 0x771122. The next
    // write changes the top byte of the sentinel's word, from 0x200000 to 0x77200000.
    harness.writeBytes(0x1004, &changed, 1);
    harness.writeBytes(watched + 3, &changed, 1);
    call(harness, kCounted, 3);
    const std::string out = testing::internal::GetCapturedStdout();
    for (const char* name : {"VEK_TRACCIA", "VEK_SENTINELLA", "VEK_SENTINELLA_OFF", "VEK_GUARDIA"}) unsetenv(name);

    vektest::positionOf(out, "[vek] sentinella su [0x1ffffee] = ra 0x200000 di 0x100200\n");
    const size_t first = vektest::positionOf(out, "[vek] guardia [0x1002]: 0x0 -> 0x1122, prima di 0x100200 ");
    const size_t second = vektest::positionOf(out, "[vek] guardia [0x1002]: 0x1122 -> 0x771122, prima di 0x100100 ");
    EXPECT_LT(first, second);
    // The next guard line after the first is already the one for 0x771122, so the call in between
    // printed none.
    EXPECT_EQ(out.find("[vek] guardia", first + 1), second);
    vektest::positionOf(out,
                        "[vek] SENTINELLA: [0x1ffffee] da 0x200000 a 0x77200000, prima della chiamata a 0x100100 "
                        "(ra 0x200000)\n");
}

// Opening a FIFO for reading normally blocks until a writer comes, so a tracer that simply opened
// its map would hang at start. The map must be refused, with the reason on standard error.
TEST(CallTrace, AMapThatIsNoRegularFileIsRefusedWithItsReasonWithoutWaiting) {
    vektest::GuestHarness harness;
    harness.registerFunction(kCounted, &returnToCaller);
    vektest::TempDir dir;
    const std::filesystem::path fifo = dir / "map.csv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    setenv("VEK_TRACCIA", fifo.c_str(), 1);
    std::string err;
    EXPECT_TRUE(vektest::endsWithoutAWriter(fifo, [&] {
        testing::internal::CaptureStderr();
        CallTrace::install(&harness.runtime());
        err = testing::internal::GetCapturedStderr();
    }));
    unsetenv("VEK_TRACCIA");
    EXPECT_NE(err.find("[vek] VEK_TRACCIA: mappa " + fifo.string() + " non trovata (it is not a regular file)"),
              std::string::npos)
        << err;
    // The table still holds the plain function, so the refused map has wrapped nothing.
    EXPECT_EQ(harness.runtime().lookupGuestFunction(kCounted), &returnToCaller);
}

}  // namespace

/*
 * Checks what happens when a guest calls a library function that has no implementation. The first
 * eight calls of a name print a report and throw, the ninth prints one line about suppression, and
 * from then on calls are silent; the ones that do not throw leave -1 in v0. The report helper
 * captures stderr and the exception of one call, so that each test can compare them. Counts are
 * kept by name for the whole process, so a reused name would start partway through.
 */
#include "runtime/stub_reporter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/r5900_context.h"

namespace {

// Each test reports names of its own: the call counts live for the process.
struct ReportedCall {
    bool threw = false;
    std::string message;
    std::string stderrText;
};

// Makes one call and gathers what it printed and whether it threw. Only std::runtime_error is
// caught; another type would leave the helper and fail the test.
ReportedCall report(const char* name, R5900Context& ctx) {
    ReportedCall call;
    testing::internal::CaptureStderr();
    try {
        ps2_stubs::unimplementedStub(name, nullptr, &ctx, nullptr);
    } catch (const std::runtime_error& error) {
        call.threw = true;
        call.message = error.what();
    }
    call.stderrText = testing::internal::GetCapturedStderr();
    return call;
}

R5900Context registersOfTheReport() {
    R5900Context ctx = R5900Context::fresh();
    ctx.pc = 0x0010ABC0;
    ctx.gpr[kRegRa].u64[0] = 0x00200010;
    ctx.gpr[kRegV0].u64[0] = 0xDEADBEEF0000001Full;  // only the low word prints
    ctx.gpr[kRegV0].u64[1] = 0x1234;
    ctx.gpr[kRegA0].u64[0] = 0;
    ctx.gpr[kRegA1].u64[0] = 0xFFFFFFFF;
    ctx.gpr[kRegA2].u64[0] = 0x10;
    // The upper half is filled here too, so the report must show 0xabc for a3.
    ctx.gpr[kRegA3].u64[0] = 0x7FFFFFFF00000abcull;
    return ctx;
}

TEST(StubReporter, TenCallsOfOneName) {
    const std::string reportLines =
        "Warning: Unimplemented PS2 stub called. name=vektest_ten_calls PC=0x10abc0, RA=0x200010, "
        "Stub# guess (from $v0)=0x1f\n"
        "  Args: $a0=0x0, $a1=0xffffffff, $a2=0x10, $a3=0xabc\n";
    // A second copy of the registers is kept, both to compare against and to start again from.
    const R5900Context start = registersOfTheReport();
    R5900Context ctx = start;

    for (int call = 1; call <= 8; ++call) {
        SCOPED_TRACE(call);
        const ReportedCall result = report("vektest_ten_calls", ctx);
        EXPECT_TRUE(result.threw);
        EXPECT_EQ(result.message, "Unimplemented PS2 stub called: vektest_ten_calls");
        EXPECT_EQ(result.stderrText, reportLines);
        // A call that throws must leave the whole context as it was, v0 included, so all its bytes
        // are compared.
        EXPECT_EQ(std::memcmp(&ctx, &start, sizeof ctx), 0) << "a report changed a register";
    }

    const ReportedCall ninth = report("vektest_ten_calls", ctx);
    EXPECT_FALSE(ninth.threw);
    EXPECT_EQ(ninth.stderrText,
              "Warning: Further calls to PS2 stub 'vektest_ten_calls' are suppressed after 8 warnings\n");
    EXPECT_EQ(ctx.gpr[kRegV0].u64[0], ~uint64_t{0});
    EXPECT_EQ(ctx.gpr[kRegV0].u64[1], 0u);

    // The registers are reset so that the -1 checked below comes from the tenth call and is not
    // left over from the ninth.
    ctx = start;
    const ReportedCall tenth = report("vektest_ten_calls", ctx);
    EXPECT_FALSE(tenth.threw);
    EXPECT_EQ(tenth.stderrText, "");
    EXPECT_EQ(ctx.gpr[kRegV0].u64[0], ~uint64_t{0});
    EXPECT_EQ(ctx.gpr[kRegV0].u64[1], 0u);
}

TEST(StubReporter, EachNameCountsByItself) {
    R5900Context ctx = R5900Context::fresh();
    for (int call = 0; call < 8; ++call) report("vektest_counted_a", ctx);
    const ReportedCall other = report("vektest_counted_b", ctx);
    EXPECT_TRUE(other.threw);
    EXPECT_NE(other.stderrText.find("name=vektest_counted_b "), std::string::npos);
    // This is the ninth call of the first name. The call of the other name in between neither used
    // up nor reset its count.
    EXPECT_TRUE(report("vektest_counted_a", ctx).stderrText.find("suppressed") != std::string::npos);
}

TEST(StubReporter, NullNameAndTheUnknownHandlerReportAsUnknown) {
    R5900Context ctx = R5900Context::fresh();
    // A null name is reported under the text "unknown" and is not read as a string.
    const ReportedCall nullName = report(nullptr, ctx);
    EXPECT_EQ(nullName.message, "Unimplemented PS2 stub called: unknown");
    EXPECT_NE(nullName.stderrText.find("name=unknown PC=0x0"), std::string::npos);

    testing::internal::CaptureStderr();
    EXPECT_THROW(ps2_stubs::unimplementedUnknownStub(nullptr, &ctx, nullptr), std::runtime_error);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("name=unknown "), std::string::npos);
}

// The count taken under the lock decides each call: of 64 racing calls of one
// name, exactly 8 throw and exactly one prints the suppression line.
TEST(StubReporter, RacingCallsOfOneNameSuppressOnce) {
    constexpr int kThreads = 8;
    constexpr int kCallsEach = 8;
    std::atomic<int> thrown{0};
    std::atomic<int> minusOne{0};
    // The capture is started once, outside the threads, because it redirects stderr for the whole
    // process.
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kCallsEach; ++i) {
                // Each call has a context of its own, so the threads share nothing here but the
                // two counters and the reporter.
                R5900Context ctx = R5900Context::fresh();
                try {
                    ps2_stubs::unimplementedStub("vektest_racing", nullptr, &ctx, nullptr);
                    if (ctx.gpr[kRegV0].u64[0] == ~uint64_t{0}) ++minusOne;
                } catch (const std::runtime_error&) {
                    ++thrown;
                }
            }
        });
    }
    // The threads use the local counters by reference, and the captured text is complete only when
    // all have ended, so they are joined first.
    for (std::thread& thread : threads) thread.join();
    const std::string text = testing::internal::GetCapturedStderr();

    EXPECT_EQ(thrown.load(), 8);
    // Each call either throws or answers -1, so 64 calls less the 8 that throw leave 56.
    EXPECT_EQ(minusOne.load(), kThreads * kCallsEach - 8);
    size_t suppressions = 0;
    // Each search starts one character after the last hit, so every occurrence is counted once.
    for (size_t at = text.find("suppressed"); at != std::string::npos; at = text.find("suppressed", at + 1)) {
        ++suppressions;
    }
    EXPECT_EQ(suppressions, 1u);
}

}  // namespace

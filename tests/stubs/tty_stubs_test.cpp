#include "stubs/tty_stubs.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tests/support/runtime/guest_harness.h"

namespace {

using TtyStubsTest = vektest::GuestTest;

// The console library has no console behind it: a write ends the run through
// the reporter's error, under its own name.
TEST_F(TtyStubsTest, WriteReportsItselfAndEndsTheRun) {
    R5900Context& ctx = guest.ctx();
    ctx.gpr[kRegA0].u64[0] = 1;
    testing::internal::CaptureStderr();
    std::string message;
    try {
        ps2_stubs::sceTtyWrite(guest.rdram(), &ctx, &guest.runtime());
    } catch (const std::runtime_error& error) {
        message = error.what();
    }
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(message, "Unimplemented PS2 stub called: sceTtyWrite");
    EXPECT_NE(text.find("Warning: Unimplemented PS2 stub called. name=sceTtyWrite PC=0x"), std::string::npos);
    EXPECT_NE(text.find("  Args: $a0=0x1, "), std::string::npos);
}

}  // namespace

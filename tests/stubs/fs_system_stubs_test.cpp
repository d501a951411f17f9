/*
 * Runs the file, device and system handlers against a guest and checks the answer in v0 together
 * with what they leave in memory, registers, logs and the runtime. Handlers that take addresses
 * are tried with plain RDRAM, the 0x80000000 mirror and the scratchpad, including a scratchpad
 * that is unavailable. The POSIX-style calls are compared with the fio handlers on real files
 * under a temporary host root. The remaining routines have fixed answers, log a limited number of
 * calls, or throw an error that carries their name.
 */
#include "stubs/fs_system_stubs.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "cdvd/fio_calls.h"
#include "runtime/runtime_paths.h"
#include "tests/stubs/stub_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

using vektest::ScratchpadWithdrawn;
using vektest::StubTest;

class FsSystemStubsTest : public StubTest {};

TEST_F(FsSystemStubsTest, StatusRecordsAreClearedWhereTheyLieWhole) {
    const struct {
        GuestFunction handler;
        uint32_t record;
    } cases[] = {{ps2_stubs::stat, 0x70000100}, {ps2_stubs::fstat, 0x80100000}, {ps2_stubs::stat, 0}};
    for (const auto& c : cases) {
        // Two bytes more than the 128-byte record, so that clearing too much would show in the 5A
        // bytes behind it.
        std::string filled(130, '\x5A');
        put(c.record, filled.data(), filled.size());
        call(c.handler, 3, c.record);
        EXPECT_EQ(v0(), 0);
        EXPECT_EQ(get(c.record, 130), std::string(128, '\0') + "\x5A\x5A");
    }
    // A record running past the end of its region is refused untouched.
    put(0x70003FC0, std::string(64, '\x5A').data(), 64);
    // The scratchpad ends at 0x70004000, so only 64 of the record's 128 bytes would fit. The
    // handler has to check the whole length before it writes, as a half-cleared record would be
    // visible here.
    call(ps2_stubs::fstat, 3, 0x70003FC0);
    EXPECT_EQ(v0(), -1);
    EXPECT_EQ(get(0x70003FC0, 64), std::string(64, '\x5A'));

    // Declared after the scratchpad cases above because it takes effect for the rest of the scope.
    ScratchpadWithdrawn withdrawn;
    call(ps2_stubs::fstat, 3, 0x70000000);
    EXPECT_EQ(v0(), -1);
}

TEST_F(FsSystemStubsTest, IoctlClearsTheWordOfRequestOne) {
    guest.write32(0x1000, 0xFFFFFFFF);
    call(ps2_stubs::sceIoctl, 3, 2, 0x1000);
    EXPECT_EQ(v0(), 0);
    // Request 2 succeeds but must leave the word as it was.
    EXPECT_EQ(guest.read32(0x1000), 0xFFFFFFFFu);
    // Address 0 with request 1 is still answered with success.
    call(ps2_stubs::sceIoctl, 3, 1, 0);
    EXPECT_EQ(v0(), 0);
    // 0x80001000 is the same memory as 0x1000, which is why the result is read back through the
    // low address.
    call(ps2_stubs::sceIoctl, 3, 1, 0x80001000);
    EXPECT_EQ(v0(), 0);
    EXPECT_EQ(guest.read32(0x1000), 0u);
    ScratchpadWithdrawn withdrawn;
    call(ps2_stubs::sceIoctl, 3, 1, 0x70000000);
    EXPECT_EQ(v0(), -1);
}

TEST_F(FsSystemStubsTest, LoggingHandlersLogTheirFirstEightCalls) {
    const struct {
        GuestFunction handler;
        const char* line;
    } cases[] = {{ps2_stubs::builtin_set_imask, "ps2_stub builtin_set_imask\n"},
                 {ps2_stubs::cvFsSetDefDev, "ps2_stub cvFsSetDefDev\n"}};
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        // The ninth call writes no line but must still replace the 0x55 in v0 with 0. Both
        // handlers reach eight lines, so one does not use up the other's allowance.
        for (int i = 0; i < 9; ++i) {
            ctx().setV0(0x55);
            call(c.handler);
            EXPECT_EQ(v0(), 0);
        }
        std::string expected;
        for (int i = 0; i < 8; ++i) expected += c.line;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    }
}

TEST_F(FsSystemStubsTest, FixedAnswersAndExit) {
    const struct {
        GuestFunction handler;
        int64_t result;
    } cases[] = {{ps2_stubs::sceFsInit, 0}, {ps2_stubs::sceFsReset, 0},      {ps2_stubs::getpid, 1},
                 {ps2_stubs::sceIDC, 0},    {ps2_stubs::sceSDC, 0},          {ps2_stubs::sceDevVif0Reset, 0},
                 {ps2_stubs::sceDevVu0Reset, 0}};
    for (const auto& c : cases) {
        // v0 is 128 bits wide, and the upper half must be cleared too. Garbage here shows whether
        // a handler wrote the full register, and the marker in pc shows that it did not move the
        // guest's program counter.
        ctx().gpr[kRegV0].u64[1] = 0xABCD;
        ctx().pc = 0x1234;
        call(c.handler);
        EXPECT_EQ(v0(), c.result);
        EXPECT_EQ(ctx().gpr[kRegV0].u64[1], 0u);
        EXPECT_EQ(ctx().pc, 0x1234u);
    }
    testing::internal::CaptureStdout();
    // The guest's exit only asks the runtime to stop. The host process and this test carry on.
    call(ps2_stubs::exit, 7);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(v0(), 0);
    EXPECT_TRUE(guest.runtime().isStopRequested());
}

TEST_F(FsSystemStubsTest, PosixCallsAnswerAsTheFioHandlers) {
    vektest::TempDir root;
    // The paths are shared by the whole process, so they are saved here and put back at the end.
    // The checks in between use EXPECT and not ASSERT, since an early return would leave later
    // tests with a deleted host root.
    const RuntimePaths saved = RuntimePaths::get();
    RuntimePaths paths = saved;
    paths.hostRoot = root.path();
    RuntimePaths::set(paths);
    root.write("data.bin", "payload");
    putString(0x1000, "host:data.bin");
    putString(0x1100, "host:absent.bin");

    for (uint32_t path : {0x1000u, 0x1100u}) {
        call(ps2_syscalls::fioOpen, path, 1);
        const int64_t fioAnswer = v0();
        // Closed at once, as this descriptor served only to learn how the fio handler answers.
        if (fioAnswer >= 0) call(ps2_syscalls::fioClose, static_cast<uint32_t>(fioAnswer));
        call(ps2_stubs::sceOpen, path, 1);
        const int64_t answer = v0();
        // Successful opens may yield different descriptors, so only success is compared. For the
        // absent file the error value itself must agree.
        EXPECT_EQ(answer < 0, fioAnswer < 0) << std::hex << path;
        if (answer < 0) {
            EXPECT_EQ(answer, fioAnswer);
            continue;
        }
        const uint32_t fd = static_cast<uint32_t>(answer);
        // From offset 2 of the seven bytes in "payload", a request for 16 bytes can deliver just
        // the 5 of "yload".
        call(ps2_stubs::lseek, fd, 2, 0);
        EXPECT_EQ(v0(), 2);
        call(ps2_stubs::sceRead, fd, 0x2000, 16);
        EXPECT_EQ(v0(), 5);
        EXPECT_EQ(get(0x2000, 5), "yload");
        call(ps2_stubs::close, fd);
        EXPECT_EQ(v0(), 0);
        // The sce and POSIX names work on one set of descriptors: what sceOpen opened, close has
        // closed, and read now refuses.
        call(ps2_stubs::read, fd, 0x2000, 16);
        EXPECT_LT(v0(), 0);
    }
    RuntimePaths::set(saved);
}

TEST_F(FsSystemStubsTest, UncarriedRoutinesReportUnderTheirOwnNames) {
    const struct {
        GuestFunction handler;
        const char* name;
    } cases[] = {
        {ps2_stubs::sceFsDbChk, "sceFsDbChk"},           {ps2_stubs::sceFsIntrSigSema, "sceFsIntrSigSema"},
        {ps2_stubs::sceFsSemExit, "sceFsSemExit"},       {ps2_stubs::sceFsSemInit, "sceFsSemInit"},
        {ps2_stubs::sceFsSigSema, "sceFsSigSema"},       {ps2_stubs::sceSetBrokenLink, "sceSetBrokenLink"},
        {ps2_stubs::sceSetPtm, "sceSetPtm"},             {ps2_stubs::sceRpcFreePacket, "sceRpcFreePacket"},
        {ps2_stubs::sceRpcGetFPacket, "sceRpcGetFPacket"}, {ps2_stubs::sceRpcGetFPacket2, "sceRpcGetFPacket2"},
        {ps2_stubs::sceDeci2Open, "sceDeci2Open"},       {ps2_stubs::sceDeci2Close, "sceDeci2Close"},
        {ps2_stubs::sceDeci2ReqSend, "sceDeci2ReqSend"}, {ps2_stubs::sceDeci2Poll, "sceDeci2Poll"},
        {ps2_stubs::sceDeci2ExRecv, "sceDeci2ExRecv"},   {ps2_stubs::sceDeci2ExSend, "sceDeci2ExSend"},
        {ps2_stubs::sceDeci2ExReqSend, "sceDeci2ExReqSend"}, {ps2_stubs::sceDeci2ExLock, "sceDeci2ExLock"},
        {ps2_stubs::sceDeci2ExUnLock, "sceDeci2ExUnLock"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        // Catching inside the loop lets each pass reach GetCapturedStderr, which must be paired
        // with the capture before the next one starts.
        try {
            call(c.handler);
            ADD_FAILURE() << c.name << " did not report";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), std::string("Unimplemented PS2 stub called: ") + c.name);
        }
        const std::string err = testing::internal::GetCapturedStderr();
        // The stderr line is searched for a fragment because the PC digits after it are not fixed
        // by this test.
        EXPECT_NE(err.find(std::string("name=") + c.name + " PC=0x"), std::string::npos) << err;
    }
}

}  // namespace

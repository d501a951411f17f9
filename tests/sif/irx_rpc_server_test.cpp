// A compiled IRX module on the emulated IOP answers the game: a guest
// program in the generated form loads it, binds the server it registered
// and calls it through SifCallRpc with 64 bytes, and the command the module
// sent at its start reaches the program's command handler.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "iop/types.h"
#include "sif/handlers.h"
#include "sif/module_calls.h"
#include "sif/module_table.h"
#include "sif/rpc_tables.h"
#include "sif/tables.h"
#include "kernel/ee_scheduler.h"
#include "platform/host_clock.h"
#include "runtime/runtime_paths.h"
#include "tests/iop/irx_from_object.h"
#include "tests/support/kernel/guest_calls.h"
#include "tests/support/runtime/guest_harness.h"
#include "tests/support/mips_cross.h"
#include "tests/support/temp_dir.h"

namespace vektest {
namespace {

// These are guest addresses at which the test registers host functions. The program reaches them
// through guestJal or by setting pc, so no two may share a value. The return addresses kMain +
// 0x100 to kMain + 0x140 also lie between kMain and kMainAfterLoad, where nothing is registered.
constexpr uint32_t kSifLoadModule = 0x00200000;
constexpr uint32_t kSifInitRpc = 0x00200010;
constexpr uint32_t kSifBindRpc = 0x00200020;
constexpr uint32_t kSifCallRpc = 0x00200030;
constexpr uint32_t kAddCmdHandler = 0x00200040;
constexpr uint32_t kMain = 0x00210000;
constexpr uint32_t kMainAfterLoad = 0x00210200;
constexpr uint32_t kCommandHandler = 0x00220000;
constexpr uint32_t kPath = 0x00300000;
constexpr uint32_t kClient = 0x00310000;
constexpr uint32_t kSend = 0x00340000;
constexpr uint32_t kReceive = 0x00350000;
constexpr uint32_t kStackTop = 0x00080000;

// The guest functions record their results here and the test checks them after the guest is gone.
// The starting values differ from the expected ones, so a program that stops halfway fails the
// checks instead of passing by default.
struct World {
    int32_t moduleId = 0;
    int64_t callResult = -99;
    std::string reply;
    std::vector<std::string> commands;
    size_t commandsBeforeCall = 0;
    int semaUnits = -1;
};
// Registered functions have a fixed signature with no room for test data, so they reach the test's
// local World through this pointer. It must be set before the scheduler runs.
World* gWorld = nullptr;

// Fills a0 to a3 and then t0 to t3 in list order. A list may hold at most eight values, and
// registers beyond its end keep what they held. A ninth argument has to go on the stack.
void setArgs(R5900Context* ctx, std::initializer_list<uint32_t> values) {
    static constexpr int kRegs[] = {kRegA0, kRegA1, kRegA2, kRegA3, kRegT0, kRegT1, kRegT2, kRegT3};
    int i = 0;
    for (uint32_t value : values) ctx->gpr[kRegs[i++]].u64[0] = value;
}

void programMain(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    // The handler has to be registered before the load, because the module sends its command while
    // it starts. The third value, 0x99, comes back to commandHandler in a1.
    setArgs(ctx, {0x80000010, kCommandHandler, 0x99});
    if (!guestJal(rdram, ctx, runtime, kMain + 0x100, kAddCmdHandler)) return;
    setArgs(ctx, {kPath, 0, 0});
    if (!guestJal(rdram, ctx, runtime, kMain + 0x110, kSifLoadModule)) return;
    gWorld->moduleId = ctx->s32(kRegV0);
    // The module's command is queued now; the program jumps on, and the
    // handler runs at the dispatch between.
    ctx->pc = kMainAfterLoad;
}

void programAfterLoad(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    // Counting here, before any RPC work, shows that the command arrived at the dispatch between
    // the two program parts and not during the bind or the call.
    gWorld->commandsBeforeCall = gWorld->commands.size();
    setArgs(ctx, {0});
    if (!guestJal(rdram, ctx, runtime, kMain + 0x120, kSifInitRpc)) return;
    setArgs(ctx, {kClient, 0x80000001, 0});
    if (!guestJal(rdram, ctx, runtime, kMain + 0x130, kSifBindRpc)) return;

    // Repeats the alphabet over 64 bytes, 'a' to 'z' twice and then 'a' to 'l'. The server is
    // expected to send it back in upper case.
    for (int i = 0; i < 64; ++i) rdram[kSend + i] = uint8_t('a' + i % 26);
    // A no-wait call whose end parameter names its semaphore (the client
    // record's own is -1 after the bind).
    EeScheduler& scheduler = runtime->scheduler();
    // The semaphore starts empty, so a unit found later must come from the call. Its ceiling of 8
    // leaves room for a surplus signal to show up in the count.
    const int32_t sema = scheduler.createSema(0, 8, 0, 0);
    // SifCallRpc takes nine arguments and only eight fit in registers, so the end parameter is
    // stored at the stack pointer before the call.
    std::memcpy(rdram + ctx->u32(kRegSp), &sema, 4);
    // Function 7 in mode 1 sends 64 bytes and receives 65: the converted text plus one byte for
    // the function number. The last zero means there is no end function.
    setArgs(ctx, {kClient, 7, 1, kSend, 64, kReceive, 65, 0});
    if (!guestJal(rdram, ctx, runtime, kMain + 0x140, kSifCallRpc)) return;
    gWorld->callResult = ctx->gpr[kRegV0].s64[0];
    // Each successful poll takes one unit without blocking. After a single signal the first poll
    // succeeds and the second fails, which leaves 1. The limit of 4 bounds the loop.
    gWorld->semaUnits = 0;
    while (gWorld->semaUnits < 4 && scheduler.pollSema(sema) == sema) ++gWorld->semaUnits;
    // The length is given explicitly because the reply is binary: its last byte is the function
    // number and no terminator follows.
    gWorld->reply.assign(reinterpret_cast<const char*>(rdram + kReceive), 65);
    runtime->scheduler().requestStop();
    ctx->pc = 0;
}

// Turns the packet into one line of text, so the test can compare all the fields at once. Words 0
// to 2 are header fields, the payload starts at word 4, and a1 carries the value given at
// registration.
void commandHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const uint32_t packet = ctx->u32(kRegA0);
    uint32_t words[6];
    std::memcpy(words, rdram + packet, sizeof(words));
    char line[96];
    // The precision in %.4s is required: the four payload characters are followed directly by the
    // number in words[5], not by a terminator.
    std::snprintf(line, sizeof(line), "size=%u extra=0x%x cid=0x%x payload=%.4s value=%u data=0x%x", words[0], words[1],
                  words[2], reinterpret_cast<const char*>(&words[4]), words[5], ctx->u32(kRegA1));
    gWorld->commands.push_back(line);
    ctx->pc = 0;
}

TEST(IrxRpcServer, ACompiledModuleServesTheGamesCallAndSendsItACommand) {
    if (!hasMipsCrossCompiler()) {
        GTEST_SKIP() << kMipsCrossCompiler << " is not installed (setup.sh installs gcc-mipsel-linux-gnu)";
    }
    TempDir work;
    std::string error;
    const std::filesystem::path modules = std::filesystem::path(VEK_SOURCE_DIR) / "tests/iop/modules";
    const auto image = buildIrxFromSources({modules / "sifmod.c", modules / "sifmod_imports.s"}, work.path(), error);
    ASSERT_TRUE(image.has_value()) << error;
    std::filesystem::create_directories(work.path() / "host");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the guest opens the file.
    std::ofstream(work.path() / "host" / "sifmod.irx", std::ios::binary)
        .write(reinterpret_cast<const char*>(image->data()), std::streamsize(image->size()));

    // The paths are shared by the whole process and are put back after the run. They change only
    // after the build has been asserted, so a failed build leaves them untouched.
    const RuntimePaths saved = RuntimePaths::get();
    RuntimePaths paths = saved;
    paths.baseFolder = work.path();
    paths.hostRoot = work.path() / "host";
    RuntimePaths::set(paths);
    resetSifRpcTables();
    ps2_stubs::resetSifState();

    World world;
    gWorld = &world;
    {
        GuestHarness guest;
        platform::ManualHostClock clock{1'000'000'000};
        guest.registerFunction(kSifLoadModule, ps2_syscalls::SifLoadModule);
        guest.registerFunction(kSifInitRpc, ps2_syscalls::SifInitRpc);
        guest.registerFunction(kSifBindRpc, ps2_syscalls::SifBindRpc);
        guest.registerFunction(kSifCallRpc, ps2_syscalls::SifCallRpc);
        guest.registerFunction(kAddCmdHandler, ps2_stubs::sceSifAddCmdHandler);
        guest.registerFunction(kMain, programMain);
        guest.registerFunction(kMainAfterLoad, programAfterLoad);
        guest.registerFunction(kCommandHandler, commandHandler);
        // The 17 bytes are the 16 characters of the path and its terminator.
        std::memcpy(guest.rdram() + kPath, "host0:sifmod.irx", 17);

        EeScheduler& scheduler = guest.runtime().scheduler();
        scheduler.setHostClock(clock);
        guest.ctx().pc = kMain;
        guest.ctx().gpr[kRegSp].u64[0] = kStackTop;
        scheduler.start(guest.rdram(), guest.ctx());
        // The program normally stops the scheduler itself. This event is there to end a run in
        // which it never gets that far.
        scheduler.scheduleTimedEvent(2'000'000'000, 0, EeEvent{EeEventKind::Stop, 0, 0});
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        scheduler.run();
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        scheduler.requestStop();
    }
    gWorld = nullptr;
    RuntimePaths::set(saved);
    {
        // The module table outlives the harness and is shared with other tests, some of which
        // expect it to be empty, so the loaded module is removed here under the table's lock.
        SifTrackedModuleTable& modules = sifTrackedModuleTable();
        std::lock_guard<std::mutex> lock(modules.mutex);
        modules.modules.clear();
        modules.idsByKey.clear();
    }
    resetSifRpcTables();
    ps2_stubs::resetSifState();

    EXPECT_GT(world.moduleId, 0);
    EXPECT_LT(world.moduleId, 0x40000000) << "an emulated module, not a high-level one";
    EXPECT_EQ(world.callResult, 0);
    std::string expected;
    for (int i = 0; i < 64; ++i) expected.push_back(char('A' + i % 26));
    expected.push_back(char(7));  // the function number the server saw
    EXPECT_EQ(world.reply, expected);
    // Comparing the whole vector also proves that the command was delivered exactly once.
    EXPECT_EQ(world.commands,
              (std::vector<std::string>{"size=32 extra=0x0 cid=0x80000010 payload=!kev value=42 data=0x99"}));
    EXPECT_EQ(world.commandsBeforeCall, 1u);
    // The emulated server asks for the semaphore on no-wait and at once; one call signals it once.
    EXPECT_EQ(world.semaUnits, 1);
}

}  // namespace
}  // namespace vektest

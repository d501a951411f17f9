/*
 * Drives the runtime object from construction to destruction and reads its public parts back:
 * registers, heap, graphics front end, GIF queue, syscall overrides and attach hooks. Some tests
 * need only a constructed runtime; the RuntimeWithMemory fixture adds guest memory, which
 * syncCoreSubsystems requires before it connects the parts through callbacks. The last group goes
 * through initialize, which also opens a window and, unless muted, tries the audio device. The
 * host window state, the environment and the VU1 engine table are shared by the whole process, so
 * tests that change them put them back.
 */
#include "audio/spu_sfx_player.h"
#include "vif/gif_packet_queue.h"
#include "gs/front_end.h"
#include "runtime/ps2_runtime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/ee_scheduler.h"
#include "machine/host_window_state.h"
#include "runtime/vu1_engine_table.h"

namespace {

// Copies with memcpy, so alignment and aliasing do not matter. Guest memory must already be
// initialized, and the four bytes at offset must lie inside it.
uint32_t wordAt(PS2Runtime& runtime, uint32_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, runtime.memory.getRDRAM() + offset, sizeof(value));
    return value;
}

// A runtime with its guest memory, without window or audio.
class RuntimeWithMemory : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the bodies can use the memory
    // without checking it again.
    void SetUp() override { ASSERT_TRUE(runtime.memory.initialize(GuestMemory::kRdramSize)); }
    uint8_t* rdram() { return runtime.memory.getRDRAM(); }
    PS2Runtime runtime;
};

TEST(PS2RuntimeConstruction, GivesTheDefaults) {
    PS2Runtime runtime;
    const R5900Context& ctx = runtime.mainContext;
    // VF0 is a constant register on the hardware, (0, 0, 0, 1); its x and w lanes are checked
    // here.
    EXPECT_EQ(ctx.vf[0].f32[0], 0.0f);
    EXPECT_EQ(ctx.vf[0].f32[3], 1.0f);
    for (float lane : ctx.vuR.f32) EXPECT_EQ(lane, 1.0f);
    EXPECT_EQ(ctx.vuQ, 1.0f);
    EXPECT_EQ(ctx.cop0[kCop0Random], 47u);
    EXPECT_EQ(ctx.cop0[kCop0Status], 0x10001u);
    EXPECT_EQ(ctx.cop0[kCop0PRId], 0x2E20u);
    // The heap ends at 0x1F00000, exactly where the stack area starts, and the stack takes the 1
    // MiB from there to 0x2000000. Moving one bound without the other would leave a gap or an
    // overlap.
    EXPECT_EQ(runtime.heap.state().base, 0x100000u);
    EXPECT_EQ(runtime.heap.state().end, 0x1F00000u);
    EXPECT_EQ(runtime.stackArea.start(), 0x1F00000u);
    EXPECT_EQ(runtime.stackArea.top(), 0x2000000u);
    EXPECT_EQ(runtime.getMissingBranchPolicy(), 1);
    EXPECT_FALSE(runtime.isStopRequested());
    EXPECT_TRUE(runtime.hasScheduler());
    EXPECT_FALSE(runtime.sfx->audioReady.load());
}

TEST(PS2RuntimeStop, PrintsItsLineOnceAndStopsTheScheduler) {
    PS2Runtime runtime;
    // The stop line prints the last dispatch, so fixed values make the expected text exact.
    runtime.lastDispatch.pc = 0x123450;
    runtime.lastDispatch.ra = 0x100010;
    testing::internal::CaptureStdout();
    runtime.requestStop();
    runtime.requestStop();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string line = "[vek] PS2Runtime::requestStop pc=0x123450 ra=0x100010\n";
    ASSERT_NE(out.find(line), std::string::npos) << out;
    // Searching again from one character past the first match would find the line of the second
    // requestStop, had it printed one.
    EXPECT_EQ(out.find(line, out.find(line) + 1), std::string::npos) << out;
    EXPECT_TRUE(runtime.isStopRequested());
    EXPECT_TRUE(runtime.scheduler().isStopRequested());
}

TEST(PS2RuntimeMaps, ExitHandlersAreTakenInRegistrationOrderAndDropped) {
    PS2Runtime runtime;
    runtime.addThreadExitHandler(5, 0x200000, 1);
    runtime.addThreadExitHandler(5, 0x200100, 2);
    runtime.addThreadExitHandler(6, 0x200200, 3);
    // Taking returns the handlers of thread 5 in the order they were added and removes them, so
    // the second take below is empty.
    const std::vector<ThreadExitHandler> taken = runtime.takeThreadExitHandlers(5);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].handler, 0x200000u);
    EXPECT_EQ(taken[1].argument, 2u);
    EXPECT_TRUE(runtime.takeThreadExitHandlers(5).empty());
    runtime.dropThreadExitHandlers(6);
    EXPECT_TRUE(runtime.takeThreadExitHandlers(6).empty());
}

TEST_F(RuntimeWithMemory, SyscallOverridesAreMirroredIntoTheKernelVectorTable) {
    runtime.setSyscallOverride(rdram(), 60, 0x250000);
    uint32_t handler = 0;
    ASSERT_TRUE(runtime.findSyscallOverride(60, handler));
    EXPECT_EQ(handler, 0x250000u);
    // The word for number n lies at 0x11F80 + 4 * n, so number 60 is mirrored at 0x12070.
    EXPECT_EQ(wordAt(runtime, 0x11F80 + 4 * 60), 0x250000u);

    // The lowest and highest numbers whose mirror lies in the kernel area.
    runtime.setSyscallOverride(rdram(), -18400, 0x260000);
    // 4 * -18400 is -73600, which cancels 0x11F80 and gives offset 0. The number has to stay
    // signed on the way to the address.
    EXPECT_EQ(wordAt(runtime, 0), 0x260000u);
    runtime.setSyscallOverride(rdram(), 112671, 0x270000);
    // 4 * 112671 is 450684; with 73600 added it is 524284, or 0x7FFFC, the last whole word below
    // 0x80000.
    EXPECT_EQ(wordAt(runtime, 0x7FFFC), 0x270000u);
    // Beyond them the override is kept but nothing is written.
    runtime.setSyscallOverride(rdram(), 112672, 0x280000);
    // The next number would land exactly on 0x80000, so a bound off by one would show 0x280000
    // here.
    EXPECT_EQ(wordAt(runtime, 0x80000), 0u);
    ASSERT_TRUE(runtime.findSyscallOverride(112672, handler));

    // A handler of 0 removes the override and zeroes its mirrored word.
    runtime.setSyscallOverride(rdram(), 60, 0);
    EXPECT_FALSE(runtime.findSyscallOverride(60, handler));
    EXPECT_EQ(wordAt(runtime, 0x11F80 + 4 * 60), 0u);
}

TEST_F(RuntimeWithMemory, PrepareKernelWordsClearsWhatTheRuntimeWroteAndRewritesTheOverrides) {
    runtime.setSyscallOverride(rdram(), 60, 0x250000);
    runtime.setSyscallOverride(rdram(), 61, 0x251000);
    runtime.setSyscallOverride(rdram(), 61, 0);
    // The guest's own words in the kernel area are not the runtime's to clear.
    std::memcpy(rdram() + 0x12000, "\x11\x22\x33\x44", 4);
    // A word the runtime wrote and whose override went away by other means.
    runtime.syscallOverrides.erase(60);

    // Offset 0x12000 is itself a slot of the table, that of number 32, so wiping the whole table
    // would destroy the guest's word. Only the slot of number 60, written earlier by the runtime
    // and now without an override, goes back to 0.
    runtime.prepareKernelWords(rdram());
    EXPECT_EQ(wordAt(runtime, 0x11F80 + 4 * 60), 0u);
    EXPECT_EQ(wordAt(runtime, 0x2F0), 0x8001u);
    EXPECT_EQ(wordAt(runtime, 0x2F8), 0x1F80u);
    EXPECT_EQ(wordAt(runtime, 0x12000), 0x44332211u);

    runtime.setSyscallOverride(rdram(), 62, 0x252000);
    // The override stays registered while its word is wiped behind the runtime's back; the next
    // call has to write it again from the registered overrides.
    std::memset(rdram() + 0x11F80 + 4 * 62, 0, 4);
    runtime.prepareKernelWords(rdram());
    EXPECT_EQ(wordAt(runtime, 0x11F80 + 4 * 62), 0x252000u);
    // kernelWords holds the offsets the runtime has written, both the fixed words and the mirrored
    // overrides. After a rewrite they must be listed again, or a later call could not tell them
    // from guest data.
    EXPECT_EQ(runtime.kernelWords.count(0x2F0), 1u);
    EXPECT_EQ(runtime.kernelWords.count(0x11F80 + 4 * 62), 1u);
}

TEST(PS2RuntimeBinding, FailsWithoutGuestMemory) {
    PS2Runtime runtime;
    EXPECT_FALSE(runtime.syncCoreSubsystems());
    EXPECT_EQ(runtime.memory.frameEndCallback, nullptr);
}

TEST_F(RuntimeWithMemory, BindsOnceForTheSameMemory) {
    ASSERT_TRUE(runtime.syncCoreSubsystems());
    EXPECT_EQ(runtime.gs->gsMemory(), runtime.memory.getGSMemory());
    EXPECT_EQ(runtime.gs->gsMemorySize(), 0x400000u);
    EXPECT_EQ(runtime.gs->privilegedBlock(), &runtime.memory.gsPrivileged);
    EXPECT_EQ(runtime.memory.gifPacketQueue, runtime.gifQueue);
    EXPECT_TRUE(runtime.gifQueue->sink);
    EXPECT_TRUE(runtime.memory.frameEndCallback);
    EXPECT_TRUE(runtime.memory.vu1StartCallback);
    EXPECT_TRUE(runtime.memory.vu1ContinueCallback);

    // A second call with the same memory installs nothing.
    bool replacedSinkRan = false;
    // A marker in place of the installed sink shows whether the second call binds again: a rebind
    // would overwrite it and the flag would stay false.
    runtime.gifQueue->sink = [&](const uint8_t*, uint32_t) { replacedSinkRan = true; };
    ASSERT_TRUE(runtime.syncCoreSubsystems());
    const uint8_t packet[16] = {};
    runtime.gifQueue->sink(packet, sizeof(packet));
    EXPECT_TRUE(replacedSinkRan);
}

// Counts detach calls through the user data.
void countDetach(PS2Runtime*, void* userData) { ++*static_cast<int*>(userData); }

TEST(PS2RuntimeHooks, ReplacingAttachedHooksDetachesTheOldOnesOnce) {
    PS2Runtime runtime;
    int firstDetaches = 0;
    int secondDetaches = 0;
    runtime.setAttachHooks(nullptr, nullptr, &countDetach, &firstDetaches);
    runtime.attachHooks.attached = true;  // as the end of initialize leaves them
    // The hooks are marked attached, so this call runs the old detach with the old user data and
    // clears the mark. The third call then finds nothing attached, and the second counter stays at
    // 0.
    runtime.setAttachHooks(nullptr, nullptr, &countDetach, &secondDetaches);
    runtime.setAttachHooks(nullptr, nullptr, &countDetach, &secondDetaches);
    EXPECT_EQ(firstDetaches, 1);
    EXPECT_EQ(secondDetaches, 0);
    EXPECT_FALSE(runtime.attachHooks.attached);
    EXPECT_EQ(runtime.attachHooks.userData, &secondDetaches);
}

// The outside VU1 engine, as vek-vu.dll fills it: records what it was given.
struct EngineCall {
    int calls = 0;
    uint32_t startAddress = 0;
    uint32_t fbrst = 0;
};
// The execute entry is a plain function pointer without user data, so its record has to be a
// global; each test resets it before use.
EngineCall engineCall;
uint16_t recordingExecute(uint32_t startAddress, uint32_t, uint32_t, uint32_t fbrst, uint64_t) {
    ++engineCall.calls;
    engineCall.startAddress = startAddress;
    engineCall.fbrst = fbrst;
    return 0x600;
}

TEST_F(RuntimeWithMemory, Vu1ProgramsGoToTheOutsideEngineWhenItOwnsVu1Memory) {
    ASSERT_TRUE(runtime.syncCoreSubsystems());
    // The table serves the whole process; it is put back before the checks, so that a later test
    // does not reach this engine.
    const Vu1EngineTable saved = vu1EngineTable();
    Vu1EngineTable engine;
    engine.execute = &recordingExecute;
    // The engine is used only when its microMemory is the runtime's own VU1 code memory; the next
    // test shows the other case.
    engine.microMemory = runtime.memory.getVU1Code();
    setVu1EngineTable(engine);
    engineCall = EngineCall{};

    // Off the game thread the control bits come from the private fresh
    // context, not from the main context.
    runtime.mainContext.vuFbrst = 0xC00;
    runtime.memory.vu1StartCallback(0x120, 0, 0);
    runtime.memory.vu1ContinueCallback(0, 0);
    setVu1EngineTable(saved);

    EXPECT_EQ(engineCall.calls, 2);
    // The record keeps the last call, which is the continue: it passes 0xFFFFFFFF in place of a
    // start address, so the 0x120 of the first call is gone.
    EXPECT_EQ(engineCall.startAddress, 0xFFFFFFFFu);
    EXPECT_EQ(engineCall.fbrst, 0u);
    // The engine returned 0x600, yet these bits do not reach the main context's status, since the
    // call ran on the private context.
    EXPECT_EQ(runtime.mainContext.vu0Status & 0x600, 0u);
}

TEST_F(RuntimeWithMemory, Vu1ProgramsStayBuiltInWhenTheEngineHasOtherMemory) {
    ASSERT_TRUE(runtime.syncCoreSubsystems());
    const Vu1EngineTable saved = vu1EngineTable();
    Vu1EngineTable engine;
    engine.execute = &recordingExecute;
    // Any address other than the runtime's VU1 code memory will do; the engine is never called, so
    // the buffer's size does not matter.
    uint8_t otherMemory[16] = {};
    engine.microMemory = otherMemory;
    setVu1EngineTable(engine);
    engineCall = EngineCall{};
    runtime.memory.vu1StartCallback(0x120, 0, 0);
    setVu1EngineTable(saved);
    EXPECT_EQ(engineCall.calls, 0);
}

// initialize opens the process's window (hidden, on the tests' dummy video
// driver) and, unless VEK_MUTO exists, the audio device.
class RuntimeInitialize : public ::testing::Test {
protected:
    void TearDown() override { unsetenv("VEK_MUTO"); }
};

TEST_F(RuntimeInitialize, OpensTheWindowAndTheAudioStream) {
    unsetenv("VEK_MUTO");
    {
        // The inner scope destroys the runtime before the checks on the closed window and audio.
        PS2Runtime runtime;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(runtime.initialize("Kestrava"));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(runtime.memory.getRDRAM(), nullptr);
        EXPECT_EQ(runtime.gs->gsMemory(), runtime.memory.getGSMemory());
        const HostWindowState& host = hostWindowState();
        ASSERT_TRUE(host.window.isOpen());
        EXPECT_FALSE(host.window.isVisible());
        EXPECT_EQ(host.window.drawableSize().width, 640);
        EXPECT_EQ(host.window.drawableSize().height, 448);
        // Whether a device exists depends on the machine, so both outcomes pass, each with its own
        // line of output.
        if (host.audio.isReady()) {
            EXPECT_NE(out.find("[vek] audio: flusso a 48 kHz acceso\n"), std::string::npos) << out;
            EXPECT_TRUE(runtime.sfx->audioReady.load());
        } else {
            EXPECT_NE(out.find("[vek] audio: nessun dispositivo\n"), std::string::npos) << out;
        }
    }
    // The destructor closes both.
    EXPECT_FALSE(hostWindowState().window.isOpen());
    EXPECT_FALSE(hostWindowState().audio.isReady());
}

TEST_F(RuntimeInitialize, MutedByAnyValueOfTheSwitch) {
    // Even "0" mutes: the presence of the variable counts, not its value.
    setenv("VEK_MUTO", "0", 1);
    PS2Runtime runtime;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(runtime.initialize("Kestrava"));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("[vek] audio:"), std::string::npos) << out;
    EXPECT_FALSE(hostWindowState().audio.isReady());
    EXPECT_FALSE(runtime.sfx->audioReady.load());
}

TEST_F(RuntimeInitialize, FullScreenOnlyForAVisibleWindow) {
    setenv("VEK_MUTO", "1", 1);
    setenv("VEK_FULLSCREEN", "1", 1);
    HostWindowState& host = hostWindowState();
    for (const bool hidden : {true, false}) {
        // Each round builds and destroys its own runtime, so the window is opened anew with the
        // current hidden setting.
        host.hidden = hidden;
        PS2Runtime runtime;
        ASSERT_TRUE(runtime.initialize("Kestrava"));
        EXPECT_EQ(host.window.isBorderlessFullscreen(), !hidden) << "hidden " << hidden;
        EXPECT_EQ(host.window.isVisible(), !hidden) << "hidden " << hidden;
    }
    // Later tests expect a hidden window, and TearDown clears only VEK_MUTO.
    host.hidden = true;
    unsetenv("VEK_FULLSCREEN");
}

// Counts attach calls through the user data.
void countAttach(PS2Runtime*, void* userData) { ++*static_cast<int*>(userData); }

TEST_F(RuntimeInitialize, RunsTheAttachHookAtItsEnd) {
    setenv("VEK_MUTO", "1", 1);
    int attaches = 0;
    int detaches = 0;
    {
        PS2Runtime runtime;
        runtime.setAttachHooks(&countAttach, nullptr, nullptr, &attaches);
        ASSERT_TRUE(runtime.initialize("Kestrava"));
        EXPECT_EQ(attaches, 1);
        EXPECT_TRUE(runtime.attachHooks.attached);
        // The fields are changed directly because setAttachHooks would clear the attached mark,
        // and the destructor would then have nothing to detach.
        runtime.attachHooks.detach = &countDetach;
        runtime.attachHooks.userData = &detaches;
    }
    EXPECT_EQ(detaches, 1);
}

}  // namespace

// The IOP runtime: module loads between the emulator and the high-level
// registry, the notes they leave, the SID map of the active services, RPC
// routing, IOP time and the snapshot.

#include "sif/iop_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "iop/emulator.h"
#include "iop/host.h"
#include "tests/iop/fake_iop_host.h"

namespace {

using namespace kovu::iop;

class IopRuntimeTest : public ::testing::Test {
protected:
    // Declared before the runtime, which is built on a reference to it, so that the host is
    // constructed first and destroyed last.
    vektest::FakeIopHost host;
    IopRuntime runtime{host};

    bool serviceActive(const std::string& name) {
        for (const IopModuleInfo& info : runtime.snapshot().services) {
            if (info.name == name) return info.active;
        }
        // An unknown name is a failure of its own; otherwise a misspelt service would look like an
        // inactive one.
        ADD_FAILURE() << "no service " << name;
        return false;
    }
    // The receive address 0x2000 comes back as the reply address when a service answers, which a
    // later test relies on.
    IopRpcResult callSid(uint32_t sid, uint32_t function = 0x8010) {
        IopRpcCall call;
        call.serviceId = sid;
        call.functionNumber = function;
        call.receiveAddress = 0x2000;
        call.receiveSize = 16;
        return runtime.callRpc(call);
    }
};

TEST_F(IopRuntimeTest, RomModulesAreHighLevelAndActivateOnlyTheirOwnService) {
    const IopModuleLoadResult sio2 = runtime.loadModule("rom0:SIO2MAN", nullptr, 0);
    EXPECT_TRUE(sio2.answered);
    EXPECT_GE(sio2.moduleId, 0x40000000);
    EXPECT_EQ(sio2.startResult, 0);
    EXPECT_TRUE(host.logs.empty());
    // SIO2MAN is an accepted name that no service depends on, so loading it must not switch any of
    // them on.
    for (const IopModuleInfo& info : runtime.snapshot().services) EXPECT_FALSE(info.active) << info.name;
    EXPECT_FALSE(runtime.hasService(0x80000400));

    runtime.loadModule("rom0:MCSERV", nullptr, 0);
    EXPECT_TRUE(serviceActive("MCSERV"));
    // One module brings in two service ids, while 0x80000701 belongs to libsd and stays unknown.
    EXPECT_TRUE(runtime.hasService(0x80000400));
    EXPECT_TRUE(runtime.hasService(0x80000480));
    EXPECT_FALSE(runtime.hasService(0x80000701));
    // Only the emulator's dump: no load left a note.
    EXPECT_EQ(runtime.snapshot().notes, std::vector<std::string>{"rpc servers:\nmodules:"});
}

TEST_F(IopRuntimeTest, FailedAndFallBackLoadsAreNotedOncePerPath) {
    EXPECT_EQ(runtime.loadModule("rom0:NOSUCH", nullptr, 0).moduleId, -1);
    // The second attempt fails like the first but adds no line, since this path has already been
    // noted.
    EXPECT_EQ(runtime.loadModule("rom0:NOSUCH", nullptr, 0).moduleId, -1);
    ASSERT_EQ(host.logs.size(), 1u);
    EXPECT_EQ(host.logs[0].level, uint32_t(kIopLogWarning));
    EXPECT_EQ(host.logs[0].text,
              "[IOP:load-failed] module='rom0:NOSUCH' no HLE provider accepted the module; physical IRX was not "
              "loaded");

    // The emulator cannot open it (its warning comes first), the registry
    // knows the name.
    const IopModuleLoadResult libsd = runtime.loadModule("cdrom0:\\MODULES\\LIBSD.IRX;1", nullptr, 0);
    EXPECT_GE(libsd.moduleId, 0x40000000);
    // One line from the failed rom0 load, then two from this one: the emulator's warning and the
    // fallback note.
    ASSERT_EQ(host.logs.size(), 3u);
    EXPECT_EQ(host.logs[1].text, "[IOP] failed to open IRX 'cdrom0:\\MODULES\\LIBSD.IRX;1'");
    EXPECT_EQ(host.logs[2].level, uint32_t(kIopLogInfo));
    EXPECT_EQ(host.logs[2].text,
              "[IOP:HLE] fallback module='cdrom0:\\MODULES\\LIBSD.IRX;1' physical IRX unavailable; using registered "
              "HLE provider");

    // An unknown device fails quietly.
    const IopModuleLoadResult unknown = runtime.loadModule("nodev:libsd.irx", nullptr, 0);
    EXPECT_TRUE(unknown.answered);
    EXPECT_EQ(unknown.moduleId, -1);
    EXPECT_EQ(unknown.startResult, -1);
    EXPECT_EQ(host.logs.size(), 3u);

    // At most 32 notes are kept.
    for (int i = 0; i < 40; ++i) runtime.loadModule("rom0:MISSING" + std::to_string(i), nullptr, 0);
    EXPECT_EQ(runtime.snapshot().notes.size(), 33u) << "32 notes and the emulator's dump";
    // NOSUCH and LIBSD already hold two notes, so 30 of the 40 new paths fit before the limit of
    // 32. The log grows from 3 to 33 lines: once the notes are full, a further failure is not
    // logged either.
    EXPECT_EQ(host.logs.size(), 33u);

    // A reset forgets the notes and the paths noted.
    runtime.reset();
    EXPECT_EQ(runtime.snapshot().notes, std::vector<std::string>{"rpc servers:\nmodules:"});
    runtime.loadModule("rom0:NOSUCH", nullptr, 0);
    EXPECT_EQ(host.logs.size(), 34u);
}

TEST_F(IopRuntimeTest, ServicesAnswerOnlyWhileTheirModuleIsLoaded) {
    EXPECT_FALSE(callSid(0x80000701).handled);
    EXPECT_TRUE(host.sdCalls.empty());

    // Both paths name libsd, so they share an id and leave two references, which the two stops
    // below take away one at a time.
    const int32_t first = runtime.loadModule("rom0:LIBSD", nullptr, 0).moduleId;
    const int32_t second = runtime.loadModule("host0:libsd.irx", nullptr, 0).moduleId;
    EXPECT_EQ(first, second);
    const IopRpcResult answered = callSid(0x80000701);
    EXPECT_TRUE(answered.handled);
    EXPECT_EQ(answered.replyAddress, 0x2000u);
    EXPECT_EQ(host.sdCalls.size(), 1u);

    int32_t out = -1;
    EXPECT_TRUE(runtime.stopModule(first, out));
    EXPECT_EQ(out, 0);
    EXPECT_TRUE(callSid(0x80000701).handled);  // still one reference
    EXPECT_TRUE(runtime.stopModule(first, out));
    EXPECT_FALSE(callSid(0x80000701).handled);
    EXPECT_FALSE(runtime.hasService(0x80000701));
    // With the last reference gone the id is unknown, and stopping it fails just as it does for
    // 12345, which was never given out.
    EXPECT_FALSE(runtime.stopModule(first, out));
    EXPECT_FALSE(runtime.stopModule(12345, out));

    // dbcman answers under any of its three names.
    runtime.loadModule("cdrom0:\\DBCMSERV.IRX;1", nullptr, 0);
    EXPECT_TRUE(callSid(0x80001300, 0x80001363).handled);
}

TEST_F(IopRuntimeTest, ResetDeactivatesEveryServiceAndSendsTheCardInit) {
    runtime.loadModule("rom0:MCSERV", nullptr, 0);
    runtime.loadModule("rom0:LIBSD", nullptr, 0);
    // Cleared so that the single request counted below can come from the reset alone.
    host.cardRequests.clear();
    runtime.reset();
    ASSERT_EQ(host.cardRequests.size(), 1u);
    EXPECT_EQ(host.cardRequests[0].operation, uint32_t(kMcOpInit));
    EXPECT_FALSE(runtime.hasService(0x80000400));
    EXPECT_FALSE(runtime.hasService(0x80000701));
    // The high-level ids start over too: without the reset this third name would not get the first
    // id.
    EXPECT_EQ(runtime.loadModule("rom0:SIO2MAN", nullptr, 0).moduleId, 0x40000000);
}

TEST_F(IopRuntimeTest, EightEeCyclesMakeOneIopCycleOnceMoreThan4095Gathered) {
    // 4,095 cycles are held back. One more makes 4,096, and 4,096 / 8 gives the 512 IOP cycles
    // below.
    runtime.advance(4095);
    EXPECT_EQ(runtime.snapshot().iopCycles, 0u);
    runtime.advance(1);
    EXPECT_EQ(runtime.snapshot().iopCycles, 512u);
    // Batches of 1,024 run a slice every fourth batch.
    for (int i = 0; i < 3; ++i) runtime.advance(1024);
    EXPECT_EQ(runtime.snapshot().iopCycles, 512u);
    runtime.advance(1024);
    EXPECT_EQ(runtime.snapshot().iopCycles, 1024u);
}

TEST_F(IopRuntimeTest, LayoutHintsAndTransferNoticesReachTheActiveServices) {
    IopRpcLayoutQuery query;
    query.serviceId = 0x80000400;
    EXPECT_EQ(runtime.callLayoutHint(query), kLayoutNoOpinion);
    runtime.loadModule("rom0:MCSERV", nullptr, 0);
    EXPECT_EQ(runtime.callLayoutHint(query), kLayoutNoOpinion);  // the services of this system have no opinion
    // Nothing is expected of the notice beyond being delivered without a fault, as it returns no
    // result.
    runtime.onSifTransfer(SifTransferNotice{});
}

TEST_F(IopRuntimeTest, SnapshotsFromAnotherThreadWhileModulesLoadAndStop) {
    // The two atomics are all the threads share besides the runtime, whose own locking is what
    // this test exercises.
    std::atomic<bool> done{false};
    std::atomic<int> snapshots{0};
    std::thread reader([&] {
        while (!done.load()) {
            const IopDiagnostics diagnostics = runtime.snapshot();
            // The list has all three services at any moment, active or not, so the count must hold
            // even halfway through a load or reset.
            EXPECT_EQ(diagnostics.services.size(), 3u);
            ++snapshots;
        }
    });
    for (int round = 0; round < 200; ++round) {
        const int32_t id = runtime.loadModule("rom0:MCSERV", nullptr, 0).moduleId;
        // Every 50 rounds between resets see 40 different missing paths, more than the 32 notes
        // kept, so the reader also meets a list that is growing, full or just emptied.
        runtime.loadModule("rom0:MISSING" + std::to_string(round % 40), nullptr, 0);
        callSid(0x80000400, 7);
        // 8,192 is twice the 4,096 needed, so each round really runs the emulator while snapshots
        // are taken.
        runtime.advance(8192);
        int32_t out = 0;
        runtime.stopModule(id, out);
        if (round % 50 == 49) runtime.reset();
    }
    // Let the reader take at least one snapshot after all of it.
    const int before = snapshots.load();
    // Two more are awaited because the first to finish may have begun before the loop ended; the
    // second must have started after it. The deadline keeps a stuck reader from spinning this loop
    // forever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (snapshots.load() < before + 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    // EXPECT and not ASSERT: an early return would destroy a thread that is still joinable, which
    // terminates the process.
    EXPECT_GE(snapshots.load(), before + 2);
    done = true;
    reader.join();
}

}  // namespace

// The whole machine going away while its VIF1 worker has started: the
// worker stops before anything its hooks use is destroyed.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "runtime/guest_memory.h"
#include "runtime/io_registers.h"
#include "runtime/ps2_runtime.h"
#include "tests/runtime/game_thread.h"
#include "vif/path.h"

namespace {

constexpr uint32_t kStr = 1u << 8;

using vektest::onGameThread;

TEST(VifWorkerLifetime, ARuntimeDestroyedAfterTheWorkerStartedStopsItCleanly) {
    auto runtime = std::make_unique<PS2Runtime>();
    ASSERT_TRUE(runtime->memory.initialize(GuestMemory::kRdramSize));
    ASSERT_TRUE(runtime->syncCoreSubsystems());
    GuestMemory& memory = runtime->memory;
    onGameThread([&] {
        std::memset(memory.rdram + 0x1000, 0, 64);
        memory.writeIORegister(io_reg::kDmaVif1 + io_reg::kDmaMadr, 0x1000);
        memory.writeIORegister(io_reg::kDmaVif1 + io_reg::kDmaQwc, 4);
        memory.writeIORegister(io_reg::kDmaVif1, kStr);
        VifPath(memory).signalFrameEnd();
    });
    EXPECT_TRUE(memory.vifWorkerStarted());
    // Start-up fails here: the runtime goes away with the worker started and
    // possibly still holding the frame end.
    runtime.reset();
}

}  // namespace

#pragma once
// Support for tests that run hand-written guest functions of the generated
// form: a runtime with its 32 MB of guest memory, a context to run them on,
// registration of functions at guest PCs (undone when the harness ends, since
// the function table is process-wide), one-shot dispatch and a small dispatch
// loop that stands in for the scheduler's. The call shapes of the generated
// code are in tests/support/kernel/guest_calls.h.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/guest_function.h"
#include "runtime/ps2_runtime.h"
#include "runtime/r5900_context.h"

namespace vektest {

// The runtime a GuestHarness builds: that of the highest layer the test
// program may link, with the parts of that layer and those below it. Each
// test program has one definition, tests/support/<layer>/guest_runtime.cpp
// of that layer (tests/CMakeLists.txt picks it).
std::unique_ptr<PS2Runtime> makeGuestRuntime();

class GuestHarness {
public:
    static constexpr uint32_t kInitialSp = 0x01FFFFF0;

    // Builds the runtime (makeGuestRuntime) and initializes guest memory
    // (32 MB); the context is fresh with sp = kInitialSp.
    GuestHarness();
    // Restores every table slot this harness changed.
    ~GuestHarness();
    GuestHarness(const GuestHarness&) = delete;
    GuestHarness& operator=(const GuestHarness&) = delete;

    PS2Runtime& runtime() { return *runtime_; }
    uint8_t* rdram() { return runtime_->memory.getRDRAM(); }
    R5900Context& ctx() { return ctx_; }

    // Puts fn (or null, to empty the slot) in the table at pc.
    void registerFunction(uint32_t pc, GuestFunction fn);

    // Dispatches ctx().pc once through PS2Runtime::lookupGuestFunction.
    void dispatchOnce();
    // Dispatches ctx().pc through the table until it equals stopPc, becomes 0,
    // has no function, or the runtime is stopped; answers the number of
    // dispatches. Throws std::runtime_error after maxDispatches.
    int runUntil(uint32_t stopPc, int maxDispatches = 10000);

    // RDRAM access at address & 0x1FFFFFF (little-endian, no wrap checks
    // beyond the 32 MB).
    void write32(uint32_t address, uint32_t value);
    uint32_t read32(uint32_t address);
    void writeBytes(uint32_t address, const void* bytes, size_t size);

private:
    struct SavedSlot {
        uint32_t pc;
        GuestFunction previous;
    };
    std::unique_ptr<PS2Runtime> runtime_;
    R5900Context ctx_;
    std::vector<SavedSlot> saved_;
};

// A gtest fixture owning one GuestHarness named `guest`.
class GuestTest : public ::testing::Test {
protected:
    GuestHarness guest;
};

}  // namespace vektest

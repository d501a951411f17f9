/*
 * Checks that a binding scope makes a context and a memory pointer current in the adapter for as
 * long as it lives, and that leaving it brings back the pair and token that were current before.
 * Scopes nest on one thread, so they must end in the reverse of the order they began.
 */
#include <gtest/gtest.h>

#include <memory>

#include "sif/ps2_iop_host_adapter.h"
#include "runtime/ps2_runtime.h"
#include "tests/support/runtime/guest_harness.h"

namespace {

TEST(GuestBindingScope, NumbersBindingsAndRestoresInOrder) {
    auto runtime = vektest::makeGuestRuntime();
    PS2IopHostAdapter& adapter = *runtime->iopHost;
    R5900Context outerContext = R5900Context::fresh();
    R5900Context innerContext = R5900Context::fresh();
    uint8_t outerMemory[16] = {};
    uint8_t innerMemory[16] = {};

    EXPECT_EQ(adapter.boundContext(), nullptr);
    EXPECT_EQ(adapter.boundRdram(), nullptr);
    EXPECT_EQ(adapter.boundToken(), 0u);
    {
        PS2IopHostAdapter::GuestBindingScope outer(adapter, &outerContext, outerMemory);
        EXPECT_EQ(outer.token(), 1u);
        EXPECT_EQ(adapter.boundContext(), &outerContext);
        EXPECT_EQ(adapter.boundRdram(), outerMemory);
        {
            // Same thread: the adapter's lock is recursive, so nesting does not deadlock.
            PS2IopHostAdapter::GuestBindingScope inner(adapter, nullptr, innerMemory);
            EXPECT_EQ(inner.token(), 2u);
            // A null context is bound as null: the inner scope replaces both pointers and does not
            // fall back to the outer context.
            EXPECT_EQ(adapter.boundContext(), nullptr);
            EXPECT_EQ(adapter.boundRdram(), innerMemory);
            EXPECT_EQ(adapter.boundToken(), 2u);
        }
        EXPECT_EQ(adapter.boundContext(), &outerContext);
        EXPECT_EQ(adapter.boundRdram(), outerMemory);
        EXPECT_EQ(adapter.boundToken(), 1u);
    }
    EXPECT_EQ(adapter.boundContext(), nullptr);
    EXPECT_EQ(adapter.boundRdram(), nullptr);
    EXPECT_EQ(adapter.boundToken(), 0u);

    // The bound token is 0 again here, yet this third scope gets 3, so the numbering does not
    // restart from the restored token.
    PS2IopHostAdapter::GuestBindingScope next(adapter, &innerContext, innerMemory);
    EXPECT_EQ(next.token(), 3u);  // numbers are never reused
}

}  // namespace

/*
 * Drives the guest heap handlers through guest registers: a call passes its arguments, the result
 * is read from v0, and memory is checked through host(). The fixture fixes the heap range, and the
 * first test is one chain in which later steps use the blocks of earlier ones.
 */
#include <gtest/gtest.h>

#include "stubs/guest_heap_handlers.h"
#include "tests/stubs/stub_test_support.h"

namespace {

class GuestHeapHandlers : public vektest::StubTest {
protected:
    void SetUp() override { guest.runtime().setGuestHeapRange(0x10000, 0x80000); }
};

TEST_F(GuestHeapHandlers, AllocateAlignResizeAndFree) {
    call(&ps2_stubs::malloc, 100);
    const uint32_t block = uint32_t(v0u());
    EXPECT_EQ(block, 0x10000u);

    call(&ps2_stubs::memalign, 0x100, 16);
    const uint32_t aligned = uint32_t(v0u());
    EXPECT_EQ(aligned % 0x100, 0u);

    std::memset(host(block), 0xAB, 100);
    call(&ps2_stubs::realloc, block, 4000);
    const uint32_t grown = uint32_t(v0u());
    ASSERT_NE(grown, 0u);
    EXPECT_EQ(host(grown)[99], 0xAB);

    call(&ps2_stubs::calloc, 10, 10);
    const uint32_t zeroed = uint32_t(v0u());
    ASSERT_NE(zeroed, 0u);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(host(zeroed)[i], 0) << i;

    ctx().setV0(0x1234);
    call(&ps2_stubs::free, zeroed);
    EXPECT_EQ(v0u(), 0x1234u) << "free leaves v0 as it was";
    call(&ps2_stubs::malloc, 100);
    EXPECT_EQ(uint32_t(v0u()), zeroed) << "the freed block is handed out again first";
}

TEST_F(GuestHeapHandlers, FreeOfZeroDoesNothingAndExhaustionAnswersZero) {
    call(&ps2_stubs::free, 0);
    // 1 MiB is more than the range's end address, 0x80000, so no free space could satisfy it.
    call(&ps2_stubs::malloc, 0x100000);
    EXPECT_EQ(v0u(), 0u);
}

}  // namespace

/*
 * Checks the simple C-library handlers by calling them on a guest context and comparing registers
 * and guest memory with fixed expectations. The fixture first gives the registers distinct
 * patterns, so that a stray write shows. One test covers the handlers with fixed answers, one the
 * reentrant allocator family against the runtime's guest heap, and one the single-byte mbtowc_r.
 * The allocator test is a single sequence in which later steps use blocks from earlier ones, so
 * its order matters.
 */
#include "stubs/trivial_stubs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/stubs/stub_test_support.h"

namespace {

using vektest::ScratchpadWithdrawn;
using vektest::StubTest;

class TrivialStubsTest : public StubTest {
protected:
    void SetUp() override {
        for (int reg = 1; reg < 32; ++reg) {
            // Both halves of each register get a value of their own; register 4, for one, holds
            // 0x0404040404040404 in its low half. Register 0 is left out, as it is hardwired to
            // zero on MIPS.
            ctx().gpr[reg].u64[0] = 0x0101010101010101ull * static_cast<uint64_t>(reg);
            ctx().gpr[reg].u64[1] = 0xF0F0F0F000000000ull | static_cast<uint64_t>(reg);
        }
        ctx().pc = 0x00100100;
    }
    void setRa(uint64_t ra) { ctx().gpr[kRegRa].u64[0] = ra; }
    // Returns a copy of the block list, so a list taken earlier can be compared with the heap
    // after a call.
    std::vector<GuestHeapBlock> heap() {
        return guest.runtime().heap.state().blocks;
    }
};

TEST_F(TrivialStubsTest, FixedAnswersReturnToRaAndChangeNothingElse) {
    const struct {
        GuestFunction handler;
        uint64_t a0;
        uint64_t v0;
    } cases[] = {
        {ps2_stubs::ret1, 5, 1},
        {ps2_stubs::reta0, 0xFFFFFFFF, ~uint64_t{0}},
        {ps2_stubs::reta0, 0x12345678FFFFFFF0ull, 0xFFFFFFFFFFFFFFF0ull},
        {ps2_stubs::reta0, 0x7FFFFFFF, 0x7FFFFFFF},
    };
    for (const auto& c : cases) {
        setRa(0xABCD000000345678ull);  // only its low word is a return address
        // The handler is called directly because call() would cut the argument to 32 bits. The
        // second reta0 case needs the high word 0x12345678 to show that only the low word counts
        // and is sign-extended.
        ctx().gpr[kRegA0].u64[0] = c.a0;
        const R5900Context before = ctx();
        c.handler(rdram(), &ctx(), &guest.runtime());
        EXPECT_EQ(ctx().gpr[kRegV0].u64[0], c.v0);
        EXPECT_EQ(ctx().gpr[kRegV0].u64[1], 0u);
        EXPECT_EQ(ctx().pc, 0x00345678u);
        R5900Context rest = ctx();
        // With v0 and pc put back, the two contexts must match byte for byte, which covers every
        // other register at once.
        rest.gpr[kRegV0] = before.gpr[kRegV0];
        rest.pc = before.pc;
        EXPECT_EQ(std::memcmp(&rest, &before, sizeof rest), 0);
    }
}

TEST_F(TrivialStubsTest, ReentrantAllocatorTakesItsArgumentsFromA1) {
    // The first argument, 0xDEAD, fills the place of the reentrancy pointer; a handler that took
    // it for a size or address would give wrong answers.
    call(ps2_stubs::malloc_r, 0xDEAD, 0);
    EXPECT_EQ(v0(), 0) << "a size of 0 answers what the heap answers for 0";
    EXPECT_EQ(guest.runtime().guestMalloc(0), 0u);

    call(ps2_stubs::memalign_r, 0xDEAD, 0x1000, 0x40);
    const uint32_t aligned = static_cast<uint32_t>(v0u());
    EXPECT_NE(aligned, 0u);
    EXPECT_EQ(aligned % 0x1000, 0u);

    // 0x10000 * 0x10000 is 2^32, which would wrap to a size of 0 in 32 bits.
    call(ps2_stubs::calloc_r, 0xDEAD, 0x10000, 0x10000);
    EXPECT_EQ(v0(), 0) << "the product does not fit 32 bits";
    // A block used and freed comes back from calloc_r zero-filled.
    call(ps2_stubs::malloc_r, 0xDEAD, 0x100);
    const uint32_t used = static_cast<uint32_t>(v0u());
    ASSERT_NE(used, 0u);
    std::memset(host(used), 0x5A, 0x100);
    call(ps2_stubs::free_r, 0xDEAD, used);
    // 4 * 0x40 is 0x100, the size of the block just freed, so the same dirtied bytes are handed
    // out.
    call(ps2_stubs::calloc_r, 0xDEAD, 4, 0x40);
    const uint32_t zeroed = static_cast<uint32_t>(v0u());
    ASSERT_EQ(zeroed, used) << "first fit hands the freed block out again";
    EXPECT_EQ(get(zeroed, 0x100), std::string(0x100, '\0'));

    put(zeroed, "abc", 4);
    call(ps2_stubs::realloc_r, 0xDEAD, zeroed, 0x2000);
    const uint32_t moved = static_cast<uint32_t>(v0u());
    ASSERT_NE(moved, 0u);
    EXPECT_EQ(get(moved, 4), std::string("abc", 4));

    const std::vector<GuestHeapBlock> before = heap();
    // A marker in v0, which call() does not touch, shows whether free_r writes a result.
    ctx().gpr[kRegV0].u64[0] = 0x77;
    call(ps2_stubs::free_r, 0xDEAD, 0);
    EXPECT_EQ(heap().size(), before.size());
    EXPECT_EQ(v0(), 0x77) << "free_r leaves v0 alone";
    call(ps2_stubs::free_r, 0xDEAD, moved);
    EXPECT_EQ(v0(), 0x77);
    EXPECT_EQ(guest.runtime().guestRealloc(moved, 16), 0u) << "the block was freed";
}

TEST_F(TrivialStubsTest, MbtowcConvertsOneByte) {
    const uint32_t source = 0x1000;
    const uint32_t destination = 0x2000;
    const struct {
        uint8_t byte;
        uint32_t destination;
        uint32_t count;
        int64_t v0;
        uint32_t stored;  // the word at the destination afterwards
    } cases[] = {
        {0x41, destination, 1, 1, 0x41},
        {0xE9, destination, 4, 1, 0xE9},  // zero-extended, never sign-extended
        {0x00, destination, 1, 0, 0},
        {0x41, destination, 0, 0, 0xFFFFFFFF},
        {0x41, destination, 0x80000000, 0, 0xFFFFFFFF},  // a negative count
        {0x41, 0, 1, 1, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        put(source, &c.byte, 1);
        // All bits are set beforehand, so a store of one byte differs from a store of the whole
        // word, and a skipped store leaves 0xFFFFFFFF.
        guest.write32(destination, 0xFFFFFFFF);
        call(ps2_stubs::mbtowc_r, 0, c.destination, source, c.count);
        EXPECT_EQ(v0(), c.v0) << int(c.byte);
        EXPECT_EQ(guest.read32(destination), c.stored) << int(c.byte);
    }

    call(ps2_stubs::mbtowc_r, 0, destination, 0, 1);
    EXPECT_EQ(v0(), 0) << "a null source";

    // A store that would run past the end of RDRAM is skipped whole.
    put(source, "A", 1);
    // Four bytes from 0x01FFFFFE would end at 0x02000002, two past the end of RDRAM. The two bytes
    // that do fit must keep their values, though the call still answers 1.
    put(0x01FFFFFE, "\x11\x22", 2);
    call(ps2_stubs::mbtowc_r, 0, 0x01FFFFFE, source, 1);
    EXPECT_EQ(v0(), 1);
    EXPECT_EQ(get(0x01FFFFFE, 2), "\x11\x22");

    // From here to the end of the test, scratchpad addresses such as 0x70000000 have no host
    // memory, so the source cannot be read.
    ScratchpadWithdrawn withdrawn;
    call(ps2_stubs::mbtowc_r, 0, destination, 0x70000000, 1);
    EXPECT_EQ(v0(), -1);
    call(ps2_stubs::mbtowc_r, 0, destination, 0x70000000, 0);
    EXPECT_EQ(v0(), 0) << "a count of 0 answers before the source is read";
}

}  // namespace

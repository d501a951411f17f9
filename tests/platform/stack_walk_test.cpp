// The crash handler's stack walk, from contexts that a fault leaves behind:
// an ordinary one reaches this test's own frames, a call into nowhere is
// followed through its return address, and a stack pointer or frame that
// points at no memory ends the walk without a fault. Checked reads refuse
// what cannot be read.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <cstdint>

#include "platform/crash_signals.h"
#include "platform/stack_walk.h"

namespace {

constexpr uint64_t kWild = 0x4141414141;

uint64_t addressOf(const void* p) { return uint64_t(reinterpret_cast<uintptr_t>(p)); }

// The context of a call to this function, as a signal there would leave it.
__attribute__((noinline)) void captureHere(ucontext_t* context) {
    getcontext(context);
    asm volatile("");
}

struct Walk {
    void* frames[32] = {};
    int depth = 0;
    bool holds(const void* function) const {
        const platform::CodeLocation start = platform::locateCode(addressOf(function));
        for (int i = 0; i < depth; ++i) {
            const platform::CodeLocation at = platform::locateCode(addressOf(frames[i]));
            if (at.file == start.file && at.offset >= start.offset && at.offset < start.offset + 4096) return true;
        }
        return false;
    }
};

Walk walk(const ucontext_t& context) {
    Walk result;
    platform::walkInterruptedStack(&context, result.frames, 32, result.depth);
    return result;
}

__attribute__((noinline)) Walk walkFromACallee() {
    ucontext_t context;
    captureHere(&context);
    Walk result = walk(context);
    asm volatile("");
    return result;
}

TEST(StackWalk, FollowsAnOrdinaryStackBackToItsCallers) {
    const Walk result = walkFromACallee();
    ASSERT_GE(result.depth, 3);
    EXPECT_TRUE(result.holds(reinterpret_cast<const void*>(&captureHere)));
    EXPECT_TRUE(result.holds(reinterpret_cast<const void*>(&walkFromACallee)));
}

TEST(StackWalk, BrokenContextsEndTheWalkWithoutAFault) {
    ucontext_t base;
    captureHere(&base);
    const uint64_t returnAddress = uint64_t(base.uc_mcontext.gregs[REG_RIP]);
    // A stack whose top holds a return address into this test, as a call
    // through a wild pointer leaves it.
    uint64_t stack[4] = {returnAddress, 0, 0, 0};
    void* locked = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(locked, MAP_FAILED);
    const struct {
        const char* name;
        uint64_t rip;
        uint64_t rsp;
        uint64_t rbp;
        int leastDepth;
        int mostDepth;
    } cases[] = {
        {"a call into nowhere", kWild, addressOf(stack), 0, 2, 32},
        {"a stack pointer at 0x1000", returnAddress, 0x1000, 0x1000, 1, 1},
        {"a stack on a page without access", returnAddress, addressOf(locked), addressOf(locked), 1, 1},
        {"nowhere with a stack at 0x1000", kWild, 0x1000, 0, 1, 1},
        {"a stack pointer that is no address", kWild, 0x8000000000000000ull, 0x8000000000000000ull, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ucontext_t context = base;
        context.uc_mcontext.gregs[REG_RIP] = greg_t(c.rip);
        context.uc_mcontext.gregs[REG_RSP] = greg_t(c.rsp);
        context.uc_mcontext.gregs[REG_RBP] = greg_t(c.rbp);
        const Walk result = walk(context);
        ASSERT_GE(result.depth, c.leastDepth);
        EXPECT_LE(result.depth, c.mostDepth);
        EXPECT_EQ(addressOf(result.frames[0]), c.rip);
        if (c.leastDepth >= 2) {
            EXPECT_EQ(addressOf(result.frames[1]), returnAddress);
        }
    }
    munmap(locked, 4096);
}

TEST(StackWalk, CheckedReadsRefuseWhatCannotBeRead) {
    const uint64_t value = 0x1122334455667788ull;
    uint64_t copy = 0;
    EXPECT_TRUE(platform::readOwnMemory(addressOf(&value), &copy, sizeof copy));
    EXPECT_EQ(copy, value);
    void* locked = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(locked, MAP_FAILED);
    EXPECT_FALSE(platform::readOwnMemory(addressOf(locked), &copy, 8));
    EXPECT_FALSE(platform::readOwnMemory(kWild, &copy, 8));
    EXPECT_FALSE(platform::readOwnMemory(0, &copy, 8));
    EXPECT_FALSE(platform::readOwnMemory(~uint64_t(0) - 3, &copy, 8));  // runs past the end of the addresses
    munmap(locked, 4096);
}

}  // namespace

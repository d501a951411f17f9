/*
 * Counts calls per routine name under a mutex and lets the count choose the outcome: report and
 * throw, print one last notice, or fail quietly. The count is taken before anything is printed,
 * and printing happens outside the lock. Calls without a name share the single count of "unknown".
 */
#include "runtime/stub_reporter.h"

#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "runtime/r5900_context.h"

namespace ps2_stubs {
namespace {

struct CallCounts {
    std::mutex mutex;
    std::unordered_map<std::string, uint32_t> byName;
};

// Lives to the end of the process, so that a stub reached while static
// objects are torn down still finds its counts.
CallCounts& callCounts() {
    static CallCounts* counts = new CallCounts;
    return *counts;
}

uint32_t countCall(const std::string& name) {
    CallCounts& counts = callCounts();
    // Held over both lookup and increment, so two threads calling the same stub get different
    // counts and the suppression notice prints once.
    std::lock_guard<std::mutex> lock(counts.mutex);
    uint32_t& count = counts.byName[name];
    if (count != UINT32_MAX) ++count;  // a wrapped count would start reporting again
    return count;
}

// A missing context reads as 0, so a report can be printed without one.
uint32_t low32(const R5900Context* ctx, int reg) { return ctx ? ctx->u32(reg) : 0; }

}  // namespace

void unimplementedStub(const char* name, uint8_t*, R5900Context* ctx, PS2Runtime*) {
    const std::string routine = name ? name : "unknown";
    const uint32_t calls = countCall(routine);

    if (calls <= kStubWarningLimit) {
        std::fprintf(stderr,
                     "Warning: Unimplemented PS2 stub called. name=%s PC=0x%x, RA=0x%x, Stub# guess (from $v0)=0x%x\n",
                     routine.c_str(), ctx ? ctx->pc : 0u, low32(ctx, kRegRa), low32(ctx, kRegV0));
        // Flushed before the throw below, so the text is out even if the exception ends the
        // process.
        std::fflush(stderr);
        std::fprintf(stderr, "  Args: $a0=0x%x, $a1=0x%x, $a2=0x%x, $a3=0x%x\n", low32(ctx, kRegA0),
                     low32(ctx, kRegA1), low32(ctx, kRegA2), low32(ctx, kRegA3));
        std::fflush(stderr);
        throw std::runtime_error("Unimplemented PS2 stub called: " + routine);
    }
    // Equality, not greater-than: call 9 prints this, call 10 onwards prints nothing.
    if (calls == kStubWarningLimit + 1) {
        std::fprintf(stderr, "Warning: Further calls to PS2 stub '%s' are suppressed after %u warnings\n",
                     routine.c_str(), kStubWarningLimit);
        std::fflush(stderr);
    }
    if (ctx) ctx->setV0(~uint64_t{0});
}

void unimplementedUnknownStub(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    unimplementedStub(nullptr, rdram, ctx, runtime);
}

}  // namespace ps2_stubs

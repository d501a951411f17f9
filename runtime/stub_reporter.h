#pragma once
// The one reporter behind every SDK routine that is named but not carried
// out. Each name's first 8 calls print the guest registers on standard error
// and throw, which ends the run; the 9th prints a suppression line; from the
// 9th on the call answers v0 = -1 and returns.

#include <cstdint>

struct R5900Context;
class PS2Runtime;

namespace ps2_stubs {

inline constexpr uint32_t kStubWarningLimit = 8;

// Reports one call of the routine `name` (null reports as "unknown"). Throws
// std::runtime_error("Unimplemented PS2 stub called: " + name) on calls 1 to 8
// of a name, leaving every register unchanged.
void unimplementedStub(const char* name, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// Handler form of a call reported under the name "unknown".
void unimplementedUnknownStub(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_stubs

// Defines the handler `name` in the enclosing namespace as a report of
// itself under its own name.
#define VEK_REPORTING_HANDLER(name)                                      \
    void name(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { \
        ::ps2_stubs::unimplementedStub(#name, rdram, ctx, runtime);      \
    }

#pragma once
// Turns a routine's name into its handler through the two name tables, the
// ps2_syscalls table first. Lookups take no lock and may run on any thread.
//
// Underscore rule of the canonical lookup: an exact match wins; otherwise a
// name with a leading underscore is tried without it, and a name without one
// is tried with one added. A name is never tried with two changes.

#include <optional>
#include <string_view>

#include "runtime/guest_function.h"

namespace game_overrides {

// The table's own entry for the name (pointing at the table's characters), or
// an empty view.
std::string_view canonicalSyscallName(std::string_view name);
std::string_view canonicalStubName(std::string_view name);

// The handler of the name, or empty when neither table holds it.
std::optional<GuestFunction> resolveStubHandler(std::string_view name);

}  // namespace game_overrides

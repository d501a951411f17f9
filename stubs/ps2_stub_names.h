#pragma once
// The ps2_stubs name table: the C library and newlib, the SDK libraries and
// the game's own save-menu routines, each name with its handler. Constant
// data; "sceSifLoadElfPart" stands in it twice, so 542 names are distinct.

#include <array>
#include <cstddef>

#include "stubs/handler_name_entry.h"

namespace ps2_stubs {

inline constexpr size_t kHandlerNameCount = 543;
extern const std::array<HandlerNameEntry, kHandlerNameCount> kHandlerNames;

}  // namespace ps2_stubs

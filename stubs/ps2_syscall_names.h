#pragma once
// The ps2_syscalls name table: EE kernel calls and the SIF RPC, fio, GS CRT
// and module-loading calls, each name with its handler. Constant data.

#include <array>
#include <cstddef>

#include "stubs/handler_name_entry.h"

namespace ps2_syscalls {

inline constexpr size_t kHandlerNameCount = 121;
extern const std::array<HandlerNameEntry, kHandlerNameCount> kHandlerNames;

}  // namespace ps2_syscalls

#pragma once
// One entry of a handler name table: the routine's name as a length-counted
// view (compared by its length, never by a terminator) and its handler.

#include <string_view>

#include "runtime/guest_function.h"

struct HandlerNameEntry {
    std::string_view name;
    GuestFunction handler;
};

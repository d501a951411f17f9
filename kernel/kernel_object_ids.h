#pragma once
// Id allocation shared by semaphores, event flags, alarms and both interrupt
// controllers' handlers: each kind counts its own next id from 1 and skips the
// ids its live objects hold.

#include <cstdint>

#include "kernel/kernel_error_codes.h"

inline constexpr int32_t kLastKernelObjectId = 0x7FFFFFFF;

// The id a new object of the map's kind gets, advancing nextId past it; -1
// when every id from 1 to 0x7FFFFFFF is in use.
template <typename ObjectMap>
int32_t allocateKernelObjectId(const ObjectMap& objects, int32_t& nextId) {
    const auto following = [](int32_t id) { return id == kLastKernelObjectId ? 1 : id + 1; };
    const int32_t first = nextId < 1 ? 1 : nextId;
    int32_t candidate = first;
    while (objects.contains(candidate)) {
        candidate = following(candidate);
        if (candidate == first) return kernel_error::kGeneral;
    }
    nextId = following(candidate);
    return candidate;
}

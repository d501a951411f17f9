#pragma once
#include <cstdint>

// The state of one vector unit.
struct VuCore {
    void init(int unitIndex) { index = unitIndex; }
    int index = 0;
};

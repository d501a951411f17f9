#pragma once
#include <cstdint>

// The GS front end: registers and the displayed picture.
class GSFrontEnd {
public:
    GSFrontEnd() = default;
};

#pragma once
// Cheats (VEK_CHEATS): seven hold guest words of the game at fixed values,
// forced once per frame in front of the game's buffer swap, writing only the
// words that differ; nofilms installs the film skip.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/guest_function.h"

namespace Cheats {

struct CheatWrite {
    uint32_t address = 0;
    uint32_t value = 0;
    uint32_t count = 1;   // consecutive words from address
    bool orBits = false;  // set the value's bits, else set the word to the value
};

// The cheats a VEK_CHEATS text chooses, as bits of the table rows (0
// invincible ... 7 nofilms); unknown names go to unknown, trimmed.
uint64_t parseCheatNames(std::string_view text, std::vector<std::string>& unknown);
// The writes of the chosen rows 0 to 6, in table order.
std::vector<CheatWrite> writesOf(uint64_t chosen);

void setup(PS2Runtime* runtime);
void applyEachFrame(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

void resetForTest();

}  // namespace Cheats

#pragma once
// Post-effect switches: the game's screen veils (vignette, haze, depth of
// field) hidden for the game's update of its screen effects, and its
// post-processing effects run only where the player keeps them, with the
// fog kept dimmed when dark or only past its end in water areas.

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/guest_function.h"

namespace PostEffects {

struct Settings {
    uint32_t hiddenTypes = 0;  // bit t: screen-effect type t (1..31) is hidden
    uint32_t keptIds = 0;      // bit i: post effect i (1..31) runs
    bool fogPastEnd = false;   // in water areas a fog not kept runs with only its end
    int darkFogDimming = 0;    // 1..100: a dark fog not kept runs at this share of its density
};

// The numbers 1 to 31 in a list ("3,16 40" gives 3 and 16) as bits. The
// items are the runs of letters and digits, whatever stands between them;
// with refused given, an item that is not a number from 1 to 31 is added
// there with the reason ("'40': outside 1 to 31", joined by "; ").
uint32_t parseIdList(std::string_view text, std::string* refused = nullptr);

void setup(PS2Runtime* runtime);
void screenEffectMove(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void applyEffect(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// The settings that setup chose (tests); resetForTest forgets them and the run-time state.
const Settings& settings();
void resetForTest();

}  // namespace PostEffects

#pragma once
// Quick save (with "quicksave.on" in the current folder): F5 stores where the
// player stands in quicksave.ini, F4 puts the player back there, directly in
// the same area or after asking the game for the area and waiting for the
// player to appear in it.

#include <cstdint>
#include <filesystem>
#include <string>

#include "runtime/guest_function.h"

namespace QuickSave {

struct SavedPlace {
    uint16_t area = 0;
    uint8_t entrance = 0;
    float x = 0, y = 0, z = 0;
    uint32_t life = 0;  // two 16-bit halves: + 898 upper, + 896 lower
    uint8_t weapon = 0;
};

// The seven lines of quicksave.ini.
std::string formatPlace(const SavedPlace& place);
// How many of the seven keys the text sets (a save is complete with all
// seven); a key given twice takes its last value that reads, and a line that
// does not parse is passed over.
int parsePlace(const std::string& text, SavedPlace& place);

enum class LoadState { Idle = 0, AreaJump = 1, WaitingForPlayer = 2, Placing = 3 };

void setup(PS2Runtime* runtime);
void onFrame(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

bool saveExists();
LoadState loadState();
const SavedPlace& savedPlace();
void resetForTest();

}  // namespace QuickSave

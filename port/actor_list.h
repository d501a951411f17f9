#pragma once
// The actor list (F10 with VEK_ACTORS=1): a text report of every actor in
// the game's 16 actor lists, with the player's position, each actor's
// distance and direction, life and raw state bytes, and where the rudis and
// the goal zones of the arena are. Written to attori.txt and to a time-stamped
// copy in actor-lists/. It only reads guest memory.

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/guest_function.h"

namespace ActorList {

struct ActorRow {
    uint32_t actor = 0;
    uint32_t list = 0;
    uint8_t flag = 0, group = 0, id = 0, type = 0, kind = 0, setNo = 0, setFileType = 0;
    uint64_t cond = 0;
    float x = 0, y = 0, z = 0, height = 0;
    uint16_t facing = 0;
    int16_t lifeA = 0, lifeB = 0;
    uint32_t holder = 0;
    uint8_t disp = 0, fade = 0;
};

// The rows of every list in report order; each actor once, lists ended at an
// invalid link, a link seen before or 600 links.
std::vector<ActorRow> collectRows(uint8_t* rdram);

struct Report {
    std::string text;
    size_t rows = 0;
    uint32_t area = 0;
    bool rudisFound = false;
};
// The report with localTime ("%Y-%m-%d %H:%M:%S") in its header.
Report buildReport(uint8_t* rdram, const std::string& localTime);

// The local time in a strftime pattern; "unknown-time" when it can't be formatted.
std::string timestampedName(const char* pattern);

void setup(PS2Runtime* runtime);
void onFrame(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Builds and writes the report now, as F10 does.
void writeReport(uint8_t* rdram);

void resetForTest();

}  // namespace ActorList

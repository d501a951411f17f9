#pragma once
// What the per-frame hook reads and drives beside the recorder: the save key,
// the sentinel's exclusion zone, the graphics path's drawing-chain counts and
// the skeleton checker.

#include <cstdint>

class PS2Runtime;

namespace BlackBox {

// Whether the save key (F9) is held now.
bool saveKeyDown();

void sentinelExclusionZone(float x0, float y0, float x1, float y1);

struct ChainCounts {
    uint64_t all = 0;
    uint64_t cut = 0;  // stopped early on a REFE tag
};
ChainCounts drawingChainCounts(PS2Runtime& runtime);

void checkSkeletons(PS2Runtime* runtime);
void skeletonTestTrigger(const char* word, int32_t count);

}  // namespace BlackBox

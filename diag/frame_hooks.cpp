#include "diag/frame_hooks.h"

#include <atomic>

#include "diag/black_box_recorder.h"
#include "diag/skeleton_checker.h"
#include "input/input_hooks.h"
#include "platform/media_input_codes.h"
#include "platform/media_published_input.h"
#include "runtime/ps2_runtime.h"

namespace BlackBox {

bool saveKeyDown() {
    // While the remote control drives the program it holds the keys.
    if (input_hooks::remoteControlActive()) return input_hooks::remoteControlKeyHeld(media::key::F9);
    // A tap between two shown frames counts once.
    return media::publishedInput().takeKeyHeld(media::InputReader::blackBox, media::key::F9);
}

ChainCounts drawingChainCounts(PS2Runtime& runtime) {
    // The graphics path counts on the game thread; a stale value only delays
    // the report by one look.
    CutChainStats& stats = runtime.memory.cutChainStats;
    ChainCounts counts;
    counts.all = std::atomic_ref<uint64_t>(stats.chains).load(std::memory_order_relaxed);
    counts.cut = std::atomic_ref<uint64_t>(stats.cutChains).load(std::memory_order_relaxed);
    return counts;
}

}  // namespace BlackBox

namespace BlackBox {

void sentinelExclusionZone(float x0, float y0, float x1, float y1) {
    if (Sentinel* sentinel = recorder().sentinel.get()) sentinel->setExclusionZone(x0, y0, x1, y1);
}
void checkSkeletons(PS2Runtime* runtime) { SkeletonChecker::checkAll(runtime); }
void skeletonTestTrigger(const char* word, int32_t count) { SkeletonChecker::testTrigger(word, count); }

}  // namespace BlackBox

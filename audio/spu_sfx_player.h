#pragma once
#include <atomic>

// Player of the game's one-shot VAG samples.
class SpuSfxPlayer {
public:
    std::atomic<bool> audioReady{false};
};

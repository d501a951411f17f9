#pragma once
// The 128 ready levels: one first-in-first-out queue of thread ids per
// priority, level 0 the highest. A bit per level tells which are not empty,
// so that finding the first ready thread and asking "is anything ready at
// this priority or above" cost one or two bit scans.

#include <array>
#include <cstdint>
#include <deque>

class EeReadyLevels {
public:
    static constexpr uint32_t kLevelCount = 128;

    // Levels outside 0..127 are clamped to the lowest priority.
    static uint32_t clampLevel(uint32_t priority) { return priority < kLevelCount ? priority : kLevelCount - 1; }

    void pushBack(uint32_t priority, int32_t id);
    void pushFront(uint32_t priority, int32_t id);
    // Removes every occurrence of id from the level; false when it was not there.
    bool erase(uint32_t priority, int32_t id);
    // Takes the id at the front of the first non-empty level; false when all are empty.
    bool popFirst(int32_t& id);
    // Whether any level from 0 up to and including priority holds an id.
    bool anyAtOrAbove(uint32_t priority) const;
    bool empty() const { return (nonEmpty_[0] | nonEmpty_[1]) == 0; }
    const std::deque<int32_t>& level(uint32_t priority) const { return levels_[clampLevel(priority)]; }
    // Moves the front id of a level to its back.
    void rotate(uint32_t priority);
    void clear();

private:
    void noteChanged(uint32_t level);

    std::array<std::deque<int32_t>, kLevelCount> levels_;
    uint64_t nonEmpty_[2] = {0, 0};
};

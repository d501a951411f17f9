/*
 * Keeps ready thread ids in per-priority queues and mirrors which queues are empty in two 64-bit
 * words. Pushes, erase and popFirst end in noteChanged, which brings the level's bit up to date,
 * while clear zeroes the words itself. popFirst trusts those bits: a bit left set for an empty
 * queue would make it call front() on an empty deque.
 */
#include "kernel/ee_thread_ready_levels.h"

#include <algorithm>
#include <bit>

// Level 70 is bit 6 of word 1: 70 & 63 = 6 and 70 >> 6 = 1.
void EeReadyLevels::noteChanged(uint32_t level) {
    const uint64_t bit = uint64_t{1} << (level & 63);
    if (levels_[level].empty()) {
        nonEmpty_[level >> 6] &= ~bit;
    } else {
        nonEmpty_[level >> 6] |= bit;
    }
}

void EeReadyLevels::pushBack(uint32_t priority, int32_t id) {
    const uint32_t level = clampLevel(priority);
    levels_[level].push_back(id);
    noteChanged(level);
}

void EeReadyLevels::pushFront(uint32_t priority, int32_t id) {
    const uint32_t level = clampLevel(priority);
    levels_[level].push_front(id);
    noteChanged(level);
}

bool EeReadyLevels::erase(uint32_t priority, int32_t id) {
    const uint32_t level = clampLevel(priority);
    std::deque<int32_t>& queue = levels_[level];
    const auto end = std::remove(queue.begin(), queue.end(), id);
    const bool found = end != queue.end();
    queue.erase(end, queue.end());
    noteChanged(level);
    return found;
}

bool EeReadyLevels::popFirst(int32_t& id) {
    // The lowest set bit is the highest priority, so word 1 is looked at only when levels 0 to 63
    // are all empty.
    uint32_t level;
    if (nonEmpty_[0] != 0) {
        level = static_cast<uint32_t>(std::countr_zero(nonEmpty_[0]));
    } else if (nonEmpty_[1] != 0) {
        level = 64 + static_cast<uint32_t>(std::countr_zero(nonEmpty_[1]));
    } else {
        return false;
    }
    id = levels_[level].front();
    levels_[level].pop_front();
    noteChanged(level);
    return true;
}

bool EeReadyLevels::anyAtOrAbove(uint32_t priority) const {
    const uint32_t level = clampLevel(priority);
    // Bits 0..level of the 128-bit mask.
    if (level < 64) {
        // For level 5 the mask is (2 << 5) - 1 = 63, which is bits 0 to 5.
        const uint64_t mask = level == 63 ? ~uint64_t{0} : (uint64_t{2} << level) - 1;
        return (nonEmpty_[0] & mask) != 0;
    }
    const uint32_t high = level - 64;
    const uint64_t mask = high == 63 ? ~uint64_t{0} : (uint64_t{2} << high) - 1;
    return nonEmpty_[0] != 0 || (nonEmpty_[1] & mask) != 0;
}

void EeReadyLevels::rotate(uint32_t priority) {
    std::deque<int32_t>& queue = levels_[clampLevel(priority)];
    // With fewer than two ids the order cannot change. Otherwise the queue stays non-empty, so its
    // bit needs no update.
    if (queue.size() < 2) return;
    const int32_t front = queue.front();
    queue.pop_front();
    queue.push_back(front);
}

void EeReadyLevels::clear() {
    for (auto& queue : levels_) queue.clear();
    nonEmpty_[0] = nonEmpty_[1] = 0;
}

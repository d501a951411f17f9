#pragma once
// GuestHeap: the guest heap, a first-fit list of blocks over one range of
// RDRAM, under a lock of its own; GuestStackArea: the invocation-stack area
// from which nested guest calls get their stacks, under another.

#include <cstdint>
#include <mutex>
#include <vector>

#include "runtime/guest_heap_block.h"

class GuestHeap {
public:
    static constexpr uint32_t kCeiling = 0x1F00000;
    static constexpr uint32_t kDefaultBase = 0x100000;

    // The whole record, for inspection (and for tests that set one up).
    struct State {
        std::vector<GuestHeapBlock> blocks;
        uint32_t base = kDefaultBase;
        uint32_t highWater = kDefaultBase;
        uint32_t end = kCeiling;
        uint32_t requestedBase = kDefaultBase;
        bool ready = false;   // the block list has been built
        bool locked = false;  // a fixed range was set: SetupHeap no longer moves it
    };

    // The range the game's start-up code fixes: rebuilt over [base, end) and locked.
    void setRange(uint32_t base, uint32_t end);
    // SetupHeap: rebuilt from the requested base up to end; nothing once locked.
    void setup(uint32_t base, uint32_t end);
    // Unless the list is built, the heap will start at base (the loader's
    // default, just above the image) and end at the ceiling.
    void placeAbove(uint32_t base);

    // RDRAM offsets; 0 on failure. calloc zeroes and realloc copies in rdram.
    uint32_t malloc(uint32_t size, uint32_t alignment = 16);
    uint32_t calloc(uint8_t* rdram, uint32_t count, uint32_t size, uint32_t alignment = 16);
    uint32_t realloc(uint8_t* rdram, uint32_t address, uint32_t size, uint32_t alignment = 16);
    void free(uint32_t address);

    // Before the list is built each answers the requested base.
    uint32_t base();
    uint32_t end();
    uint32_t breakAddress();
    bool isLocked();
    void setLocked(bool locked);

    State state();
    void setState(const State& state);

private:
    std::mutex mutex_;
    State state_;
};

class GuestStackArea {
public:
    // Both bounded by the 32 MB of RDRAM.
    void setRange(uint32_t start, uint32_t top);
    // The top of a new stack of size bytes carved downward from the area's
    // top (16 bytes below it); 0 when the area cannot hold it.
    uint32_t allocate(uint32_t size, uint32_t alignment = 16);
    uint32_t start();
    uint32_t top();

private:
    std::mutex mutex_;
    uint32_t start_ = 0x1F00000;
    uint32_t top_ = 0x2000000;
};

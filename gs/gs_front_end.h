#pragma once
// GSFrontEnd: the Graphics Synthesizer as the game's packets see it: GIF tag
// and register handling, the GS registers and the displayed picture. Until
// the graphics path lands it only records its binding: packets change
// nothing and no picture is ever available.

#include <cstdint>
#include <vector>

class GSFrontEnd {
public:
    GSFrontEnd() = default;

    // Binds the front end to GS local memory (0x400000 bytes) and to the GS
    // privileged-register block of GuestMemory.
    void attach(uint8_t* gsMemory, uint32_t size, void* privilegedBlock);
    // Applies one GIF packet (tags and register writes).
    void parseGifPacket(const uint8_t* bytes, uint32_t size);
    // Ends a frame in the renderer and in vek-gs.dll (the frame-end hook).
    void onFrameEnd();
    // Main thread: snapshots the display registers and captures the picture.
    void presentFrame();
    // Hands over the last captured RGBA picture, rows packed to width x 4
    // bytes; sourceA is the frame-buffer base. The three optional pointers
    // may be null. False, with every output cleared, when none is available.
    bool fetchPresentedFrame(std::vector<uint8_t>& out, uint32_t* width, uint32_t* height,
                             uint32_t* sourceA, uint32_t* sourceB, bool* flag);
    // Prints the statistics lines of the state dump on standard output.
    void printStatistics();

    uint8_t* gsMemory() const { return gsMemory_; }
    uint32_t gsMemorySize() const { return gsMemorySize_; }
    void* privilegedBlock() const { return privileged_; }

private:
    uint8_t* gsMemory_ = nullptr;
    uint32_t gsMemorySize_ = 0;
    void* privileged_ = nullptr;
};

#pragma once
// The black box's views into the running system: the progress counter (the
// game's pad reads), the one-line state, the state file, the game's scene and
// the pad input; and the logging wrapper of the game's disc read.

#include <cstddef>
#include <cstdint>
#include <cstdio>

class PS2Runtime;
struct R5900Context;

namespace BlackBox {

PS2Runtime* publishedRuntimePointer();
// The published runtime once its guest memory is ready; null before.
PS2Runtime* runtimeWithGuestMemory();

uint64_t progressCounter();
void stateLine(char* text, size_t capacity);
void writeStateText(std::FILE* file);
void sceneText(char* text, size_t capacity);
void inputText(char* text, size_t capacity);

// The input text of one pad image (buttons active low, sticks as read);
// "none" when nothing is pressed.
void describePadInput(uint16_t buttons, const uint8_t sticks[4], char* text, size_t capacity);

// The disc-read wrapper at guest 0x120DD8.
void cdReadHook(uint8_t* rdram, R5900Context* context, PS2Runtime* runtime);

// The "[load]" line decision of the wrapper, apart for tests: true when the
// read starts away from the expected sector or 250 ms passed since the last line.
class LoadLineGate {
public:
    bool shouldLog(uint32_t sector, uint32_t count, int64_t nowNs);

private:
    uint32_t nextExpectedSector_ = 0;
    int64_t lastLoadLogTime_ = 0;
};

}  // namespace BlackBox

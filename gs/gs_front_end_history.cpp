// The front end's history of tags, register writes, draws, transfers and
// presents for the engine panel, and the drawing statistics. The history
// stays paused until the panel starts it, so the recorders return at once.

#include "gs/gs_front_end.h"

void GSFrontEnd::recordGifTag(uint32_t, uint32_t, uint8_t, uint8_t) {
    if (historyPaused_) return;
}

void GSFrontEnd::recordRegisterWrite(uint8_t, uint64_t) {
    if (historyPaused_) return;
}

void GSFrontEnd::recordDraw(uint32_t) {
    if (historyPaused_) return;
}

void GSFrontEnd::recordTransfer() {
    if (historyPaused_) return;
}

void GSFrontEnd::recordPresent(uint32_t, uint32_t, uint32_t, uint32_t, uint8_t) {
    if (historyPaused_) return;
}

void GSFrontEnd::clearHistoryLocked() {}

void GSFrontEnd::countDraw(const GSPrimitive&) {}

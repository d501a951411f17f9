#include "diag/black_box.h"

#include <atomic>

// The window-closed record and the runtime pointer are kept; the recorder
// itself is inert until the diagnostics land, so the black box is never on
// and records nothing.

namespace BlackBox {
namespace {
std::atomic<bool> windowClosed{false};
std::atomic<PS2Runtime*> publishedRuntime{nullptr};
}  // namespace

void setupFromEnvironment() {}

void setRuntime(PS2Runtime* runtime) { publishedRuntime.exchange(runtime); }

bool isOn() { return false; }

void hookCdRead(PS2Runtime*) {}

void onFrameShown(const uint8_t*, int, int) {}

void markWindowClosed() { windowClosed.store(true); }

bool windowClosedByUser() { return windowClosed.load(); }

void recordEvent(const char*, const char*) {}

}  // namespace BlackBox

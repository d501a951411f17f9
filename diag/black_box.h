#pragma once
// BlackBox: the process-wide recorder of frames, events and logs, saved
// with a summary on crashes, freezes and broken screens.

#include <cstdint>

class PS2Runtime;

namespace BlackBox {

// Reads the settings (environment and settings file) and starts the black
// box when it is on.
void setupFromEnvironment();
// Gives the black box the runtime (atomic exchange).
void setRuntime(PS2Runtime* runtime);
bool isOn();
// When on, installs the override of the game's CD read; the last installer.
void hookCdRead(PS2Runtime* runtime);
// Once per shown frame; pixels may be null.
void onFrameShown(const uint8_t* rgba, int width, int height);
// Records, atomically, that the user closed the window.
void markWindowClosed();
bool windowClosedByUser();
// Records one event, such as ("fatal", "the runtime did not start").
void recordEvent(const char* kind, const char* message);

}  // namespace BlackBox

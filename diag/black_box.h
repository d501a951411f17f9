#pragma once
// BlackBox: the process-wide flight recorder. It keeps the latest pictures
// (as thumbnails) and log lines in memory and, on a crash, a freeze, a black,
// stuck or slow screen, or on request, writes them to disk with a plain-text
// summary. One recorder per process: its operations are free functions.

#include <cstdint>

#include "diag/black_box_config.h"
#include "diag/sentinel_types.h"

class PS2Runtime;

namespace BlackBox {

// Reads the settings (environment and settings file) and starts the black
// box when it is on.
void setupFromEnvironment();
// Gives the black box the runtime (atomic exchange).
void setRuntime(PS2Runtime* runtime);
// Whether the runtime's guest memory is set up (after PS2Runtime::initialize):
// until then the black box's threads read none of it, as the main thread is
// still making it.
void setGuestMemoryReady(bool ready);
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

// Starts the recorder with the settings (once; true also when it runs).
bool start(const BlackBoxConfig& config);
bool isRunning();
// Asks for a save of the newest images (count below 1 means 25); dropped
// while another request waits.
void requestSave(const char* reason, int32_t imageCount);
// A fatal save: takes the request slot (after at most 3 s) and waits for the
// saver (at most 20 s more).
void saveNowAndWait(const char* reason);
// The first fatal event of the process is recorded and saved; later ones not.
void recordFatal(const char* kind, const char* message);
// One line of the remote control that begins with "blackbox" or "bbtest".
void remoteCommand(const char* line);

// A line for the captured log only (never the console), printf style, at
// most 159 characters; nothing while the recorder does not run.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void appendLogLine(const char* text, bool periodic);
// Whether the text holds one of the settings' error words.
bool matchesErrorWord(const char* text);

// Passes the console capture's last bytes on to the console (also run by
// the immediate end of the process).
void drainConsoleCapture();

// The sentinel's outputs: a finding for the ring of the last six, the status
// line, and the kinds (bit 1 black, 2 same picture, 4 flicker, 8 colours)
// that ask for a save.
void recordFinding(const SentinelFinding& finding);
void setSentinelStatus(const char* text);
void askSentinelSave(uint32_t bits);
// Seconds since the black box started.
double secondsSinceStart();

}  // namespace BlackBox

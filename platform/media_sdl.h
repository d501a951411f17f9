#pragma once
// Start and stop of the window library's parts, shared by the window and the
// audio device.

#include <cstdint>
#include <string>

namespace media::detail {

// Starts the parts named by SDL_INIT_* flags (counted, so each start needs its
// stop). The library is told to leave the process's signal handlers alone,
// so Ctrl+C still ends the program instead of posing as a window close.
// False with the library's message in error.
bool startSdl(uint32_t subsystems, std::string& error);
void stopSdl(uint32_t subsystems);

}  // namespace media::detail

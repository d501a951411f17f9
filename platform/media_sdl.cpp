/*
 * Starts and stops SDL subsystems by flag; the main-ready call and the signal hint must precede
 * the init that reads them.
 */
#include "platform/media_sdl.h"

#include <SDL.h>

namespace media::detail {

bool startSdl(uint32_t subsystems, std::string& error) {
    SDL_SetMainReady();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(subsystems) == 0) return true;
    error = SDL_GetError();
    return false;
}

void stopSdl(uint32_t subsystems) { SDL_QuitSubSystem(subsystems); }

}  // namespace media::detail

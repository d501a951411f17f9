#pragma once
// The HD replacement film's share of the window loop: the game window's
// state for the player thread, and its latest frame drawn over the picture.

#include <cstdint>

#include "movies/hd_film_player.h"

namespace media {
class Window;
}

class FilmOverlay {
public:
    // Each turn, between the picture and the panel.
    void drawOver(media::Window& window);
    // When the loop ends: the player sees the game window gone.
    static void noteWindowGone();

private:
    HdFilm::Picture picture_;
    uint64_t sequence_ = 0;
    uint64_t uploaded_ = 0;
};

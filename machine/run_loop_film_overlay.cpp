/*
 * Every turn reports the window's state to the film player before asking it for a frame, so the
 * player is kept informed even while there is nothing to draw.
 */
#include "machine/run_loop_film_overlay.h"

#include "platform/media_window.h"

void FilmOverlay::drawOver(media::Window& window) {
    const media::Size size = window.drawableSize();
    HdFilm::GameWindowState state;
    state.exists = window.isOpen();
    state.visible = window.isVisible();
    state.minimised = window.isMinimized();
    state.width = size.width;
    state.height = size.height;
    HdFilm::noteGameWindow(state);

    HdFilm::Placement where;
    if (!HdFilm::overlayFrame(picture_, where, sequence_)) return;
    // The sequence number tells a new frame from a repeat; a repeat is still drawn, but with
    // changed false.
    const bool changed = sequence_ != uploaded_;
    uploaded_ = sequence_;
    window.drawOverlay(picture_.pixels, picture_.width, picture_.height, picture_.stride, changed,
                       media::Rect{float(where.x), float(where.y), float(where.width), float(where.height)});
}

void FilmOverlay::noteWindowGone() { HdFilm::noteGameWindow(HdFilm::GameWindowState{}); }

#pragma once
// HdFilm: the player of HD replacement films, in a window of its own.

#include <cstdint>

namespace HdFilm {

// Stops the HD film that is playing and waits at most 300 ms for its thread.
void stopAndWait();
// Stores, as one atomic exchange, the disc sector of the CD stream most
// recently started or moved by a forward seek; the player names the
// replacement film "film-<sector>.mp4" from it.
void noteStreamSector(uint32_t sector);
// The sector stored last (0 before any).
uint32_t lastStreamSector();

// The game's film picture handed out: its index, PTS and the game's film
// number byte (0xFFFFFFFF without guest memory).
void onFilmPicture(uint32_t pictureIndex, int64_t pts, uint32_t filmNumberByte);
// Stops the HD film that is playing without waiting for it.
void requestStop();
// Guest address of the game's film number byte.
inline constexpr uint32_t filmNumberAddress() { return 0x4BD85A; }

}  // namespace HdFilm

#include "movies/hd_film.h"

#include <atomic>

// The sector record is complete; the player itself is inert until the film
// subsystem lands, so there is never a film to stop.

namespace HdFilm {
namespace {
std::atomic<uint32_t> streamSector{0};
}

void stopAndWait() {}

void onFilmPicture(uint32_t, int64_t, uint32_t) {}

void requestStop() {}

void noteStreamSector(uint32_t sector) { streamSector.exchange(sector); }

uint32_t lastStreamSector() { return streamSector.load(); }

}  // namespace HdFilm

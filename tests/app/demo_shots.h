#pragma once
// The screenshots vek reported ("[vek] foto <path> ...") in its standard
// output, before and after the endless demo's drawing began.

#include <string>
#include <vector>

namespace vektest {

// Paths of the shots reported before the demo's drawing line (before) or after it.
std::vector<std::string> shotsBeforeDrawing(const std::string& out);
std::vector<std::string> shotsAfterDrawing(const std::string& out);

// The probe's shell functions over vek-out.txt (functions, so that every try
// of wait_until counts again): shots prints how many screenshots vek has
// reported saved, shots_at_least is true once that is at least $1.
inline constexpr const char* kShotsAtLeast = R"sh(shots() { grep -c salvata vek-out.txt; }
shots_at_least() { [ "$(shots)" -ge "$1" ]; }
)sh";
// True once at least $1 shots of the drawing are in vek-out.txt: counted from
// the first shot after the drawing line whose frame base is not the film's
// (0x0), that is the drawing's second buffer. A shot reported after the line
// may still hold the film's last picture: shots are written by their own
// thread, and on a loaded machine the first drawn frame is shown well after
// the line.
inline constexpr const char* kDrawnShotsFunction =
    "drawn_shots() { awk -v n=\"$1\" '/\\[demo\\] endless: drawing/{f=1;next} "
    "f&&/\\[vek\\] foto/&&!/ fbp=0x0:/{g=1} g&&/\\[vek\\] foto/{c++} "
    "END{exit !(c>=n)}' vek-out.txt; }\n";

}  // namespace vektest

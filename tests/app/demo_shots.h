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
// True once at least $1 shots follow the drawing line in vek-out.txt.
inline constexpr const char* kDrawnShotsFunction =
    "drawn_shots() { awk -v n=\"$1\" '/\\[demo\\] endless: drawing/{f=1;next} f&&/\\[vek\\] foto/{c++} "
    "END{exit !(c>=n)}' vek-out.txt; }\n";

}  // namespace vektest

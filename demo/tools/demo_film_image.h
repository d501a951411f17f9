#pragma once
// The endless image's film segments: the film's control area with its DMA
// chain, the PSS data wrapped from the MPEG-2 video the build made, and the
// image buffer as bss.
#include <string>
#include <vector>

#include "demo/elf_writer.h"

namespace demo {

// False (with a line on standard error) when the video cannot be read or its
// PSS does not fit.
bool filmSegments(const std::string& videoPath, std::vector<ElfSegment>& segments);

}  // namespace demo

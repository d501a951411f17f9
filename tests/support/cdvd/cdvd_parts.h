#pragma once
// The parts of a test runtime up to the disc and file layer: the sound
// effect player (audio/) and the file tables of cdvd/.

#include <memory>

#include "audio/spu_sfx_player.h"
#include "cdvd/guest_open_file_table.h"
#include "cdvd/rom0_profile_registry.h"
#include "runtime/ps2_runtime.h"

namespace vektest {

struct CdvdTestParts {
    SpuSfxPlayer sfx;
    Rom0ProfileRegistry rom0Profiles;
    GuestOpenFileTable openFiles;
};

// Points the entries of parts at owned's members and makes owned their owner.
void giveCdvdParts(PS2RuntimeParts& parts, const std::shared_ptr<CdvdTestParts>& owned);
// What the machine does with them once the runtime is built.
void startCdvdParts(PS2Runtime& runtime);

}  // namespace vektest

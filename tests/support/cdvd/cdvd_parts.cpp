/*
 * Lends a shared block of disc-layer parts to a runtime and starts its sound player.
 */
#include "tests/support/cdvd/cdvd_parts.h"

namespace vektest {

void giveCdvdParts(PS2RuntimeParts& parts, const std::shared_ptr<CdvdTestParts>& owned) {
    parts.sfx = &owned->sfx;
    parts.rom0Profiles = &owned->rom0Profiles;
    parts.openFiles = &owned->openFiles;
    // Keeps the object behind the addresses above alive.
    parts.owner = owned;
}

void startCdvdParts(PS2Runtime& runtime) { runtime.sfx->init(); }

}  // namespace vektest

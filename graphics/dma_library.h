#pragma once
// The DMA library's shared steps: the channel of a handler's argument, the
// send every sceDmaSend* handler makes, and the sync of sceDmaSync and
// sceDmaSyncN. A send works only through the DMA registers and the pending
// transfers, so it has the effect the game's own register writes would have
// and has finished when it returns.

#include <cstdint>

#include "runtime/guest_function.h"

namespace ps2_stubs {

// The register base of the channel an argument names: a base, a channel
// number 0-9, an address inside a channel's register block, or a guest
// pointer to a word (or, 4 bytes on, a second word) holding a base. 0 when
// none of these gives a base.
uint32_t dmaChannelIndex(uint8_t* rdram, uint32_t argument);

enum class DmaSendKind : uint8_t { Normal, Chain, Interleave };

// Starts the channel (0 = none: v0 = -1) on the address; v0 = 0.
void dmaSendCore(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, DmaSendKind kind);
// The sync: mode 0 waits, any other polls; see sceDmaSync.
void dmaSyncCore(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// Forgets the sent marks and the saved environment and re-arms the send log
// (tests start from the state a fresh process has).
void resetDmaLibraryState();

}  // namespace ps2_stubs

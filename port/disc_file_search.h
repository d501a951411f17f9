#pragma once
// The override of the game's disc-file lookup routine: it looks names up in
// the disc image's own ISO9660 directory.

#include "runtime/guest_function.h"

namespace GameHooks {

// a0 = 32-byte file record, a1 = disc path; fills the record with LSN, size
// and name; v0 = 1 when found, else 0.
void searchDiscFile(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace GameHooks

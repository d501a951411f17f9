#pragma once
// The override of the game's disc-file lookup routine: it looks names up in
// the disc image's own ISO9660 directory (DiscFileIndex), built on the first
// search from the disc image path of RuntimePaths.

#include "runtime/guest_function.h"

namespace GameHooks {

// a0 = 32-byte file record (0 allowed), a1 = disc path; fills the record with
// the first sector, the size and the name; v0 = 1 when found and a0 is not 0,
// else 0. pc = ra.
void searchDiscFile(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// Forgets the process's index, so that the next search builds it again (tests).
void resetDiscFileIndexForTest();

}  // namespace GameHooks

#pragma once
// Host handlers of the game's fio file calls (GuestFunction form). They
// translate the guest's pointers, hand the work to the runtime's
// GuestOpenFileTable with the roots of RuntimePaths and put the result in v0.

#include <cstdint>

#include "runtime/guest_function.h"

namespace ps2_syscalls {

// a0 path, a1 open flags -> descriptor or -1.
void fioOpen(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a0 descriptor -> 0 or -1. Hands a captured VAG file to the sample player.
void fioClose(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a0 descriptor, a1 destination, a2 size -> bytes read or -1.
void fioRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a0 descriptor, a1 source, a2 size -> bytes written or -1.
void fioWrite(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a0 descriptor, a1 signed offset, a2 whence -> new position or -1.
void fioLseek(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a0 path -> 0 or -1 (one folder, not its parents).
void fioMkdir(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a0 path -> 0 when it names a folder, else -1. No current folder is kept.
void fioChdir(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a0 path -> 0 or -1 (an empty folder).
void fioRmdir(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a0 path, a1 40-byte status record -> 0 or -1.
void fioGetstat(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// a0 path -> 0 or -1 (a file or an empty folder).
void fioRemove(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_syscalls

#pragma once
// The guest memory below the game: the RPC buffer pool (VEK_RPC_POOL), the
// stacks of host-requested guest calls and the runtime's own guest heap.

#include <cstdint>

class PS2Runtime;

// The pool address that a VEK_RPC_POOL value asks for: hexadecimal, a leading
// "0x" accepted, nothing after the digits; used only when 16-byte aligned and
// from 0x10000 to 0x1FF8000, else (and without a value) 0xF8000.
uint32_t rpcPoolBaseFor(const char* switchValue);
// Why a VEK_RPC_POOL value is not used; null when it is, or without a value.
const char* rpcPoolRefusal(const char* switchValue);

// Sets the pool (a refused value is named once; "[vek] runtime pools at
// 0x..." is printed whenever the switch exists), the invocation-stack area 0x80000-0xF8000 and the heap 0x10000-0x80000.
void layOutGuestMemoryBelowGame(PS2Runtime& runtime);

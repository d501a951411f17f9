#pragma once
// IOP-to-EE SIF commands: the IOP side's packets reach the game's command
// handlers as queued guest invocations.

#include <cstddef>
#include <cstdint>

class PS2Runtime;

namespace ps2_stubs {

inline constexpr size_t kSifCommandMinSize = 16;
inline constexpr size_t kSifCommandMaxSize = 112;

// Delivers one command: the payload (16 to 112 bytes) is copied into a
// guest-heap block, and the handler registered for the command id runs
// later on a fresh guest thread with a0 = the block and a1 = its data word;
// the block is freed when the handler returns. False, with nothing queued,
// for a bad payload, no runtime or guest memory, no handler (or one without
// guest code) or no heap block.
bool dispatchSifCommand(uint8_t* rdram, PS2Runtime* runtime, uint32_t commandId, const void* payload,
                        size_t size);

}  // namespace ps2_stubs

#pragma once
// Per-game changes applied once the executable is in guest memory.

#include <cstdint>
#include <string>

class PS2Runtime;

namespace game_overrides {

// Runs every registered override whose filters fit the loaded executable.
void applyMatchingOverrides(PS2Runtime& runtime, const std::string& elfPath, uint32_t entryPoint,
                            uint32_t crc32, bool crcValid);

}  // namespace game_overrides

#pragma once
// The RAM write trap (VEK_TRAPPOLA "offset,delay"): the host page that holds
// one guest RAM word is made read-only; a write to it faults, the page opens,
// the writer is single-stepped over the write, and a write that changed the
// word is reported with the writer's host stack; then the page closes again.
// Reads from host files into the page (platform::readStream) land whole, and
// a change they make to the word is reported like any other write.

#include <cstdint>
#include <optional>
#include <string_view>

namespace RamTrap {

struct Setting {
    uint32_t offset = 0;
    int32_t delaySeconds = 20;
};

// "<offset>,<delay>": the offset in hexadecimal (0 when missing) and the
// delay in whole seconds (20 when missing). Empty, with the reason in
// refusal when given, when either is not a number as a whole or the word
// would not lie whole in guest RAM.
std::optional<Setting> parseSetting(std::string_view text, const char** refusal = nullptr);

// Arms the trap on the word at rdram + offset; prints the "armed" line and
// returns whether the page protection succeeded.
bool arm(uint8_t* rdram, uint32_t offset);

}  // namespace RamTrap

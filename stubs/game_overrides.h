#pragma once
// Per-game changes applied once the executable is in guest memory, and the
// binding of a named SDK, kernel or C-library handler at a guest address.

#include <cstdint>
#include <string>
#include <string_view>

class PS2Runtime;

namespace game_overrides {

// One per-game change. The texts are not copied: they must outlive the
// registry (in practice they are constants).
struct OverrideDescriptor {
    const char* name = nullptr;     // shown in the log; null or empty shows as "unnamed"
    const char* elfName = nullptr;  // executable file name, any case; null or empty fits every file
    uint32_t entryPoint = 0;        // 0 fits every entry point
    uint32_t crc32 = 0;             // CRC32 of the executable file; 0 fits every file
    void (*apply)(PS2Runtime& runtime) = nullptr;  // must not be null
};

// Appends a copy of the descriptor; refuses (false, with a line on standard
// error) one without an apply callback.
bool registerOverride(const OverrideDescriptor& descriptor);

// Registration object for a static in a source file: constructing one
// registers the descriptor through registerOverride.
class registerBuiltinOverride {
public:
    explicit registerBuiltinOverride(const OverrideDescriptor& descriptor);
};

// Runs every registered override whose filters fit the loaded executable, in
// registration order, on a copy of the registry taken under its lock.
void applyMatchingOverrides(PS2Runtime& runtime, const std::string& elfPath, uint32_t entryPoint,
                            uint32_t crc32, bool crcValid);

// Installs the handler of `handlerName` at the guest address through
// PS2Runtime::replaceGuestFunction; false when the name resolves to nothing
// or the address is refused.
bool bindHandlerByName(PS2Runtime& runtime, uint32_t guestAddress, std::string_view handlerName);

}  // namespace game_overrides

#include "stubs/game_overrides.h"

namespace game_overrides {

// No override is registered yet, so the pass finds nothing to apply.
void applyMatchingOverrides(PS2Runtime&, const std::string&, uint32_t, uint32_t, bool) {}

}  // namespace game_overrides

#pragma once
// The kernel's share of a test runtime: the EE scheduler and the stop hook
// that reaches it, as the machine's assembly installs them.

#include "runtime/ps2_runtime.h"

namespace vektest {

void installScheduler(PS2Runtime& runtime);

}  // namespace vektest

#pragma once
// The IOP side of a test runtime: the host adapter, the IOP runtime, the
// clock entry through which the scheduler gives it time and the SIF
// syscalls, as the machine's assembly installs them.

#include "runtime/ps2_runtime.h"

namespace vektest {

void installIop(PS2Runtime& runtime);

}  // namespace vektest

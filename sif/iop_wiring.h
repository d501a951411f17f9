#pragma once
// The IOP side's share of building a runtime: the host adapter and the IOP
// runtime, the clock entry through which the scheduler gives the IOP time,
// and the SIF syscalls whose handlers live here.

#include "runtime/ps2_runtime.h"

void installIopSide(PS2Runtime& runtime);

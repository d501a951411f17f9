#pragma once
// The kernel's share of building a runtime: its EE scheduler, and the hook
// through which PS2Runtime::requestStop (runtime/) reaches it.

#include "runtime/ps2_runtime.h"

void installScheduler(PS2Runtime& runtime);

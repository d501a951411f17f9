#pragma once
// The VU parts of a test runtime: both vector units beside the graphics
// parts, started as the machine's assembly starts them; the binding resets
// them too. The machine's VU1 program hooks are not installed.

#include <memory>

#include "runtime/ps2_runtime.h"
#include "tests/support/graphics/gs_parts.h"
#include "vu/vu_core.h"

namespace vektest {

struct VuTestParts : GsTestParts {
    VuCore vu0;
    VuCore vu1;
};

void giveVuParts(PS2RuntimeParts& parts, const std::shared_ptr<VuTestParts>& owned);
void startVuParts(PS2Runtime& runtime);

}  // namespace vektest

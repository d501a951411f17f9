/*
 * Puts two vector units into a runtime as raw pointers, initializes them, and installs a binder
 * that resets both once the graphics parts are bound.
 */
#include "tests/support/vu/vu_parts.h"

namespace vektest {

void giveVuParts(PS2RuntimeParts& parts, const std::shared_ptr<VuTestParts>& owned) {
    giveGsParts(parts, owned);
    parts.vu0 = &owned->vu0;
    parts.vu1 = &owned->vu1;
}

void startVuParts(PS2Runtime& runtime) {
    runtime.vu0->init(0);
    runtime.vu1->init(1);
    runtime.coreBinder = [](PS2Runtime& bound) {
        if (!bindGsTestParts(bound)) return false;
        bound.vu0->reset();
        bound.vu1->reset();
        return true;
    };
}

}  // namespace vektest

#include "vu/vu_fp_environment.h"

namespace {
thread_local VuRoundingScope* tlsActiveRun = nullptr;
}  // namespace

VuRoundingScope::VuRoundingScope() : outer_(tlsActiveRun) {
    if (fegetenv(&saved_) != 0) return;
    restore_ = fesetround(FE_TOWARDZERO) == 0;
    tlsActiveRun = this;
}

VuRoundingScope::~VuRoundingScope() {
    if (restore_) fesetenv(&saved_);
    tlsActiveRun = outer_;
}

VuCallerEnvironmentScope::VuCallerEnvironmentScope() {
    VuRoundingScope* run = tlsActiveRun;
    if (run == nullptr || !run->restore_) return;
    if (fegetenv(&vuEnvironment_) != 0) return;
    active_ = fesetenv(&run->saved_) == 0;
}

VuCallerEnvironmentScope::~VuCallerEnvironmentScope() {
    if (active_) fesetenv(&vuEnvironment_);
}

#include "vu/vu_fp_environment.h"

#include <immintrin.h>

namespace {
thread_local VuRoundingScope* tlsActiveRun = nullptr;
thread_local VuFastControlScope* tlsActiveChain = nullptr;
constexpr unsigned kFastControl = 0xFFC0;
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

VuFastControlScope::VuFastControlScope() : saved_(_mm_getcsr()), outer_(tlsActiveChain) {
    _mm_setcsr(kFastControl);
    tlsActiveChain = this;
}

VuFastControlScope::~VuFastControlScope() {
    _mm_setcsr(saved_);
    tlsActiveChain = outer_;
}

VuCallerEnvironmentScope::VuCallerEnvironmentScope() {
    if (VuFastControlScope* chain = tlsActiveChain) {
        vuControl_ = _mm_getcsr();
        _mm_setcsr(chain->saved_);
        controlActive_ = true;
    }
    VuRoundingScope* run = tlsActiveRun;
    if (run == nullptr || !run->restore_) return;
    if (fegetenv(&vuEnvironment_) != 0) return;
    active_ = fesetenv(&run->saved_) == 0;
}

VuCallerEnvironmentScope::~VuCallerEnvironmentScope() {
    if (active_) fesetenv(&vuEnvironment_);
    if (controlActive_) _mm_setcsr(vuControl_);
}

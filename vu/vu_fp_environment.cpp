#include "vu/vu_fp_environment.h"

#include <immintrin.h>

namespace {
thread_local VuRoundingScope* tlsActiveRun = nullptr;
thread_local VuFastControlScope* tlsActiveChain = nullptr;
constexpr unsigned kFastControl = 0xFFC0;
constexpr unsigned kSimdRounding = 0x6000;          // both bits: toward zero
constexpr unsigned short kX87Rounding = 0x0C00;     // both bits: toward zero
constexpr unsigned short kX87Precision = 0x0300;    // both bits: the extended precision

unsigned short x87ControlWord() {
    unsigned short word = 0;
    asm volatile("fnstcw %0" : "=m"(word));
    return word;
}

void setX87ControlWord(unsigned short word) { asm volatile("fldcw %0" : : "m"(word)); }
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
    extendedX87_ = (x87ControlWord() & kX87Precision) == kX87Precision;
    _mm_setcsr(kFastControl);
    tlsActiveChain = this;
}

VuFastControlScope::~VuFastControlScope() {
    if (settling_) fesetenv(&beforeSettling_);  // the x87 half, and the SIMD word below
    _mm_setcsr(saved_);
    tlsActiveChain = outer_;
}

void VuFastControlScope::prepareSettling() {
    // The caller's environment: that of the interpreter's run around this
    // chain when there is one, else the one this chain was entered from.
    unsigned control = saved_;
    unsigned short x87 = x87ControlWord();
    if (VuRoundingScope* run = tlsActiveRun; run != nullptr && run->restore_) {
        control = run->saved_.__mxcsr;
        x87 = run->saved_.__control_word;
    }
    if (fegetenv(&beforeSettling_) != 0) return;
    settleControl_ = control | kSimdRounding;
    settleX87_ = static_cast<unsigned short>(x87 | kX87Rounding);
    setX87ControlWord(settleX87_);
    settling_ = true;
}

bool vuPlainSettlingAllowed() {
    const VuFastControlScope* chain = tlsActiveChain;
    return chain != nullptr && chain->extendedX87_;
}

VuSettleScope::VuSettleScope() : chain_(tlsActiveChain) {
    if (chain_ != nullptr) {
        if (!chain_->settling_) chain_->prepareSettling();
        if (chain_->settling_) {
            fastControl_ = _mm_getcsr();
            _mm_setcsr(chain_->settleControl_);
            return;
        }
        chain_ = nullptr;
    }
    // Outside a fast run: the caller's environment, then toward zero.
    if (fegetenv(&saved_) != 0) return;
    if (VuRoundingScope* run = tlsActiveRun; run != nullptr && run->restore_) {
        if (fesetenv(&run->saved_) != 0) return;
    }
    restore_ = fesetround(FE_TOWARDZERO) == 0;
}

VuSettleScope::~VuSettleScope() {
    // The settling's SIMD exception flags are dropped with its control word;
    // its x87 ones go when the chain sets its environment back.
    if (chain_ != nullptr) {
        _mm_setcsr(fastControl_);
        return;
    }
    if (restore_) fesetenv(&saved_);
}

VuCallerEnvironmentScope::VuCallerEnvironmentScope() {
    if (VuFastControlScope* chain = tlsActiveChain) {
        vuControl_ = _mm_getcsr();
        _mm_setcsr(chain->saved_);
        controlActive_ = true;
        if (chain->settling_) {
            // The caller's x87 control word too, while the chain keeps the settling one.
            vuX87_ = x87ControlWord();
            setX87ControlWord(chain->beforeSettling_.__control_word);
            x87Active_ = true;
        }
    }
    VuRoundingScope* run = tlsActiveRun;
    if (run == nullptr || !run->restore_) return;
    if (fegetenv(&vuEnvironment_) != 0) return;
    active_ = fesetenv(&run->saved_) == 0;
}

VuCallerEnvironmentScope::~VuCallerEnvironmentScope() {
    if (active_) fesetenv(&vuEnvironment_);
    if (x87Active_) setX87ControlWord(vuX87_);
    if (controlActive_) _mm_setcsr(vuControl_);
}

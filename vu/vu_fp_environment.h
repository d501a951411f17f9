#pragma once
// The host floating-point environment of a VU run: the exact interpreter
// computes with rounding toward zero, and the caller's environment comes back
// on every way out of the run and around every hand-off out of it (a GIF
// packet given to the graphics path), so that no other code runs in the VU's
// rounding mode.

#include <cfenv>

// Saves the thread's environment and sets rounding toward zero; the
// destructor sets the saved environment back when both steps succeeded.
class VuRoundingScope {
public:
    VuRoundingScope();
    ~VuRoundingScope();
    VuRoundingScope(const VuRoundingScope&) = delete;
    VuRoundingScope& operator=(const VuRoundingScope&) = delete;

private:
    friend class VuCallerEnvironmentScope;
    fenv_t saved_{};
    bool restore_ = false;
    VuRoundingScope* outer_ = nullptr;
};

// Saves the thread's SIMD control word and sets the fast path's 0xFFC0
// (toward zero, denormals read and written as zero, exceptions masked); the
// destructor sets the saved word back.
class VuFastControlScope {
public:
    VuFastControlScope();
    ~VuFastControlScope();
    VuFastControlScope(const VuFastControlScope&) = delete;
    VuFastControlScope& operator=(const VuFastControlScope&) = delete;

private:
    friend class VuCallerEnvironmentScope;
    unsigned saved_ = 0;
    VuFastControlScope* outer_ = nullptr;
};

// Inside a VU run: puts the caller's environment back for the scope's
// lifetime and the VU's environment again afterwards. Outside a run it does
// nothing.
class VuCallerEnvironmentScope {
public:
    VuCallerEnvironmentScope();
    ~VuCallerEnvironmentScope();
    VuCallerEnvironmentScope(const VuCallerEnvironmentScope&) = delete;
    VuCallerEnvironmentScope& operator=(const VuCallerEnvironmentScope&) = delete;

private:
    fenv_t vuEnvironment_{};
    bool active_ = false;
    unsigned vuControl_ = 0;
    bool controlActive_ = false;
};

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
    friend class VuFastControlScope;
    friend class VuSettleScope;
    fenv_t saved_{};
    bool restore_ = false;
    VuRoundingScope* outer_ = nullptr;
};

// Saves the thread's SIMD control word and sets the fast path's 0xFFC0
// (toward zero, denormals read and written as zero, exceptions masked); the
// destructor sets the saved word back.
//
// The scope also keeps the interpreter's environment for the lanes the fast
// path settles exactly (VuSettleScope): the caller's, rounding toward zero.
// Its x87 half, used only by that settling, is set at the run's first
// settling and put back once when the scope ends; each settling then swaps
// the SIMD control word alone.
class VuFastControlScope {
public:
    VuFastControlScope();
    ~VuFastControlScope();
    VuFastControlScope(const VuFastControlScope&) = delete;
    VuFastControlScope& operator=(const VuFastControlScope&) = delete;

private:
    friend class VuCallerEnvironmentScope;
    friend class VuSettleScope;
    void prepareSettling();
    friend bool vuPlainSettlingAllowed();
    unsigned saved_ = 0;
    bool extendedX87_ = false;        // the caller's x87 precision is the extended one
    VuFastControlScope* outer_ = nullptr;
    bool settling_ = false;           // the x87 control word is the settling one
    unsigned settleControl_ = 0;      // the SIMD control word of the settling
    unsigned short settleX87_ = 0;    // the x87 control word of the settling
    fenv_t beforeSettling_{};         // the environment before the first settling
};

// True inside a fast run whose caller computes in the x87's extended
// precision (the usual): there a lane plainly out of range may be settled
// from its double-precision value (see the fast path's arithmetic), the
// fast path's control word masking every exception.
bool vuPlainSettlingAllowed();

// Around one exact settling of fast-path lanes: the interpreter's environment
// (the caller's, toward zero for the float and the extended-precision
// arithmetic alike), the fast path's again afterwards, with the exception
// flags of the settling dropped. Inside a fast run it costs two SIMD
// control-word writes; outside one it saves and sets the whole environment.
class VuSettleScope {
public:
    VuSettleScope();
    ~VuSettleScope();
    VuSettleScope(const VuSettleScope&) = delete;
    VuSettleScope& operator=(const VuSettleScope&) = delete;

private:
    VuFastControlScope* chain_ = nullptr;
    unsigned fastControl_ = 0;
    fenv_t saved_{};
    bool restore_ = false;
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
    unsigned short vuX87_ = 0;
    bool x87Active_ = false;
};

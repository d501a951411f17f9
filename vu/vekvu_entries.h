/*
 * Describes the C interface of a VU1 engine that is looked up by name at run time: one function
 * type per call shape, a table of pointers to fill, and the numbers that select special registers.
 * The compiler cannot check a looked-up symbol against these types, so argument widths, order and
 * return types have to agree with the library by hand. A table starts with null pointers, so an
 * entry that was not filled in can be told apart before it is called.
 */
#pragma once
// The entries of the outside VU1 engine library (libvek-vu.so beside the
// program), in the order they are looked up. All 27 must be present.

#include <cstdint>

extern "C" {
// The GIF packet callback handed to vekvu_init: context, packet bytes, length.
typedef void (*VekvuGifCallback)(void* context, const void* packet, uint32_t length);

typedef int (*VekvuVersion)();
// The context pointer travels with the callback because a plain C function pointer cannot carry
// state of its own.
typedef int (*VekvuInit)(uint32_t one, uint32_t clampMode, uint32_t flagHack, uint32_t iBitHack,
                         VekvuGifCallback gif, void* context, char* error, uint32_t errorSize);
typedef void (*VekvuVoid)();
typedef void (*VekvuSetInt)(int value);
typedef void* (*VekvuMemory)();
typedef void (*VekvuMicroWritten)(uint32_t offset, uint32_t length);
typedef void (*VekvuWriteMicro)(uint32_t offset, const void* source, uint32_t length);
typedef void (*VekvuSetTop)(uint32_t top, uint32_t itop);
typedef void (*VekvuSetFbrst)(uint32_t fbrst);
typedef uint32_t (*VekvuExecute)(uint32_t startAddress, uint32_t cycleBudget);
typedef uint32_t (*VekvuContinue)(uint32_t cycleBudget);
typedef int (*VekvuQuery)();
typedef uint32_t (*VekvuVpuStat)();
typedef uint64_t (*VekvuCounter)();
typedef uint32_t (*VekvuGetVi)(uint32_t reg);
typedef void (*VekvuSetVi)(uint32_t reg, uint32_t value);
// The buffer is untyped, so the compiler cannot check its size; a full vector register takes 16
// bytes.
typedef void (*VekvuGetVf)(uint32_t reg, void* out16);
typedef void (*VekvuSetVf)(uint32_t reg, const void* in16);
typedef void (*VekvuGetAcc)(void* out16);
typedef void (*VekvuSetAcc)(const void* in16);
}

// Several members share a type: swapping shutdown and reset, for example, would still compile and
// call the wrong function.
struct VekvuEntries {
    VekvuVersion version = nullptr;
    VekvuInit init = nullptr;
    VekvuVoid shutdown = nullptr;
    VekvuVoid bindVu1Thread = nullptr;
    VekvuVoid reset = nullptr;
    VekvuSetInt setJit = nullptr;
    VekvuSetInt setClamp = nullptr;
    VekvuMemory codeMem = nullptr;
    VekvuMemory dataMem = nullptr;
    VekvuMicroWritten microWritten = nullptr;
    VekvuWriteMicro writeMicro = nullptr;
    VekvuSetTop setTop = nullptr;
    VekvuSetFbrst setFbrst = nullptr;
    VekvuExecute execute = nullptr;
    VekvuContinue continueRun = nullptr;
    VekvuQuery running = nullptr;
    VekvuQuery takeInterrupt = nullptr;
    VekvuVpuStat vpuStat = nullptr;
    VekvuCounter cycles = nullptr;
    VekvuCounter xgkickCount = nullptr;
    VekvuCounter cacheResets = nullptr;
    VekvuGetVi getVi = nullptr;
    VekvuSetVi setVi = nullptr;
    VekvuGetVf getVf = nullptr;
    VekvuSetVf setVf = nullptr;
    VekvuGetAcc getAcc = nullptr;
    VekvuSetAcc setAcc = nullptr;
};

// Library register numbers of vekvu_get_vi / vekvu_set_vi beyond VI1-VI15.
enum VekvuRegister : uint32_t {
    // The values are the library's own numbering, with 19 left unnamed, so they are written out
    // and must not be renumbered.
    kVekvuStatus = 16,
    kVekvuMac = 17,
    kVekvuClip = 18,
    kVekvuR = 20,
    kVekvuI = 21,
    kVekvuQ = 22,
    kVekvuP = 23,
};

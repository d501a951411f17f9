// Every name of both handler name tables: it resolves, to the handler bound
// under its own name (the ps2_syscalls one for the five names of both
// tables), and that handler is of its kind.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "runtime/r5900_context.h"
#include "stubs/handler_resolver.h"
#include "stubs/ps2_stub_names.h"
#include "stubs/ps2_syscall_names.h"
#include "tests/support/runtime/guest_harness.h"

#include "audio/sound_handlers.h"
#include "cdvd/cd_read.h"
#include "cdvd/cd_read_fixed.h"
#include "cdvd/cd_stream.h"
#include "cdvd/fio_calls.h"
#include "cdvd/loose_file_index.h"
#include "cdvd/memory_card.h"
#include "cdvd/save_menu_answers.h"
#include "graphics/handlers.h"
#include "graphics/gs_sync_calls.h"
#include "input/pad_handlers.h"
#include "sif/elf_module_calls_buffer.h"
#include "sif/calls.h"
#include "sif/handlers.h"
#include "sif/module_calls.h"
#include "kernel/elf_module_calls.h"
#include "kernel/gs_vsync_calls.h"
#include "kernel/interrupt_calls.h"
#include "kernel/kernel_call_handlers.h"
#include "kernel/memory_boot_calls.h"
#include "kernel/osd_config.h"
#include "kernel/thread_local_blocks.h"
#include "movies/mpeg_handlers.h"
#include "stubs/efont.h"
#include "stubs/fs_system_stubs.h"
#include "stubs/guest_heap_handlers.h"
#include "stubs/guest_math.h"
#include "stubs/guest_printf.h"
#include "stubs/guest_stdio.h"
#include "stubs/guest_string.h"
#include "stubs/trivial_stubs.h"
#include "stubs/tty_stubs.h"
#include "vu/vu0_handlers.h"

namespace {

// Says which handler name table a row's name belongs to. HoldExactlyTheirNames turns it into two
// sets of expected names: a Syscalls row goes into the ps2_syscalls set, a Stubs row into the
// ps2_stubs set, and a Both row into both. The enum is unscoped so that the rows below can write
// the bare word.
enum TableOf { Syscalls, Stubs, Both };
// Selects the behaviour check that ResolvesEveryNameToItsHandlerOfItsKind applies after the
// lookup. Zero, Constant and Argument differ only in the v0 they expect. Nothing demands an
// untouched context, Reports demands a throw with a fixed text, and Forward demands the same
// outcome as a second handler. Real rows are resolved but not called, so moving a row from Real to
// another kind makes the test start running that handler.
enum Kind { Zero, Constant, Argument, Nothing, Reports, Forward, Real };

// One row of the expectation table. The rows are positional aggregates, so the order of the fields
// is part of the table's format: a field inserted in the middle shifts the values of the rows
// below. The last two fields share one type, so swapping them still compiles and shows up only
// when the tests run.
struct ExpectedName {
    // The name is used three ways: as the key of the expected name sets, as the string handed to
    // resolveStubHandler, and as the tail of the message a Reports handler must throw. Its
    // spelling, odd ones such as mcSetTyepWriteMode included, therefore has to match the tables
    // letter for letter.
    const char* name;
    // Decides only which table must list the name. It does not choose the handler: a Both row
    // names the ps2_syscalls function in its handler field, because that is the one the lookup has
    // to return.
    TableOf table;
    // Must agree with the fields after it: Constant and Argument rows are the ones whose value is
    // read, and Forward rows are the ones whose forwardTarget is called.
    Kind kind;
    // It is signed and 64 bits wide because the check compares the whole low half of v0. The -1 of
    // sceSifDmaStat becomes 0xFFFFFFFFFFFFFFFF there, not 0x00000000FFFFFFFF. In an Argument row
    // it is a register index instead: kRegA1 for sceSifSetIopAddr, kRegA0 for the other rows of
    // that kind. The remaining kinds hold 0 and the test does not read it.
    int64_t value;  // the constant, or the argument register
    // The function resolveStubHandler must return for this name, compared by address. An
    // equivalent function under another name does not satisfy the check, so rebinding a name in a
    // table means editing its row here too.
    GuestFunction handler;
    // The function a Forward handler must behave like. It is null in the rows of other kinds, and
    // only the Forward case reads it. A Forward row left with nullptr would make the test call
    // through a null pointer, so the field has to be filled in whenever a row gets that kind.
    GuestFunction forwardTarget;
};

// clang-format off
const ExpectedName kExpected[] = {
    {"FlushCache", Syscalls, Zero, 0, &ps2_syscalls::FlushCache, nullptr},
    {"iFlushCache", Syscalls, Zero, 0, &ps2_syscalls::iFlushCache, nullptr},
    {"ResetEE", Syscalls, Zero, 0, &ps2_syscalls::ResetEE, nullptr},
    {"SetMemoryMode", Syscalls, Zero, 0, &ps2_syscalls::SetMemoryMode, nullptr},
    {"InitAlarm", Syscalls, Zero, 0, &ps2_syscalls::InitAlarm, nullptr},
    {"EnableCache", Syscalls, Zero, 0, &ps2_syscalls::EnableCache, nullptr},
    {"DisableCache", Syscalls, Zero, 0, &ps2_syscalls::DisableCache, nullptr},
    {"ret0", Stubs, Zero, 0, &ps2_stubs::ret0, nullptr},
    {"malloc_extend_top", Stubs, Zero, 0, &ps2_stubs::malloc_extend_top, nullptr},
    {"malloc_trim_r", Stubs, Zero, 0, &ps2_stubs::malloc_trim_r, nullptr},
    {"sceDevVif0Reset", Stubs, Zero, 0, &ps2_stubs::sceDevVif0Reset, nullptr},
    {"sceDevVu0Reset", Stubs, Zero, 0, &ps2_stubs::sceDevVu0Reset, nullptr},
    {"sceIDC", Stubs, Zero, 0, &ps2_stubs::sceIDC, nullptr},
    {"sceSDC", Stubs, Zero, 0, &ps2_stubs::sceSDC, nullptr},
    {"mcCallMessageTypeSe", Stubs, Zero, 0, &ps2_stubs::mcCallMessageTypeSe, nullptr},
    {"mcDispFileName", Stubs, Zero, 0, &ps2_stubs::mcDispFileName, nullptr},
    {"mcDispFileNumber", Stubs, Zero, 0, &ps2_stubs::mcDispFileNumber, nullptr},
    {"mcDispWindowCurSol", Stubs, Zero, 0, &ps2_stubs::mcDispWindowCurSol, nullptr},
    {"mcDispWindowFoundtion", Stubs, Zero, 0, &ps2_stubs::mcDispWindowFoundtion, nullptr},
    {"mcDisplayFileSelectWindow", Stubs, Zero, 0, &ps2_stubs::mcDisplayFileSelectWindow, nullptr},
    {"mcDisplaySelectFileInfo", Stubs, Zero, 0, &ps2_stubs::mcDisplaySelectFileInfo, nullptr},
    {"mcDisplaySelectFileInfoMesCount", Stubs, Zero, 0, &ps2_stubs::mcDisplaySelectFileInfoMesCount, nullptr},
    {"mcGetPortSelectDirInfo", Stubs, Zero, 0, &ps2_stubs::mcGetPortSelectDirInfo, nullptr},
    {"mcSetStringSaveFile", Stubs, Zero, 0, &ps2_stubs::mcSetStringSaveFile, nullptr},
    {"mcSetTyepWriteMode", Stubs, Zero, 0, &ps2_stubs::mcSetTyepWriteMode, nullptr},
    {"mceGetInfoApdx", Stubs, Zero, 0, &ps2_stubs::mceGetInfoApdx, nullptr},
    {"mceIntrReadFixAlign", Stubs, Zero, 0, &ps2_stubs::mceIntrReadFixAlign, nullptr},
    {"mceStorePwd", Stubs, Zero, 0, &ps2_stubs::mceStorePwd, nullptr},
    {"sceCdCallback", Stubs, Zero, 0, &ps2_stubs::sceCdCallback, nullptr},
    {"sceCdDelayThread", Stubs, Zero, 0, &ps2_stubs::sceCdDelayThread, nullptr},
    {"sceCdSync", Stubs, Zero, 0, &ps2_stubs::sceCdSync, nullptr},
    {"sceCdSyncS", Stubs, Zero, 0, &ps2_stubs::sceCdSyncS, nullptr},
    {"sceFsInit", Stubs, Zero, 0, &ps2_stubs::sceFsInit, nullptr},
    {"sceFsReset", Stubs, Zero, 0, &ps2_stubs::sceFsReset, nullptr},
    {"sceGsResetPath", Stubs, Zero, 0, &ps2_stubs::sceGsResetPath, nullptr},
    {"sceGsSetDefClear", Stubs, Zero, 0, &ps2_stubs::sceGsSetDefClear, nullptr},
    {"sceIpuRestartDMA", Stubs, Zero, 0, &ps2_stubs::sceIpuRestartDMA, nullptr},
    {"sceIpuStopDMA", Stubs, Zero, 0, &ps2_stubs::sceIpuStopDMA, nullptr},
    {"sceIpuSync", Stubs, Zero, 0, &ps2_stubs::sceIpuSync, nullptr},
    {"sceMcChangeThreadPriority", Stubs, Zero, 0, &ps2_stubs::sceMcChangeThreadPriority, nullptr},
    {"sceMpegDispCenterOffX", Stubs, Zero, 0, &ps2_stubs::sceMpegDispCenterOffX, nullptr},
    {"sceMpegDispCenterOffY", Stubs, Zero, 0, &ps2_stubs::sceMpegDispCenterOffY, nullptr},
    {"sceMpegResetDefaultPtsGap", Stubs, Zero, 0, &ps2_stubs::sceMpegResetDefaultPtsGap, nullptr},
    {"sceMpegSetDefaultPtsGap", Stubs, Zero, 0, &ps2_stubs::sceMpegSetDefaultPtsGap, nullptr},
    {"scePadInfoComb", Stubs, Zero, 0, &ps2_stubs::scePadInfoComb, nullptr},
    {"scePadSetWarningLevel", Stubs, Zero, 0, &ps2_stubs::scePadSetWarningLevel, nullptr},
    {"sceSSyn_SetOutputMode", Stubs, Zero, 0, &ps2_stubs::sceSSyn_SetOutputMode, nullptr},
    {"sceSifExecRequest", Stubs, Zero, 0, &ps2_stubs::sceSifExecRequest, nullptr},
    {"sceSifExitRpc", Stubs, Zero, 0, &ps2_stubs::sceSifExitRpc, nullptr},
    {"sceSifGetNextRequest", Stubs, Zero, 0, &ps2_stubs::sceSifGetNextRequest, nullptr},
    {"sceSifInitIopHeap", Stubs, Zero, 0, &ps2_stubs::sceSifInitIopHeap, nullptr},
    {"sceSifLoadFileReset", Stubs, Zero, 0, &ps2_stubs::sceSifLoadFileReset, nullptr},
    {"sceSifLoadIopHeap", Stubs, Zero, 0, &ps2_stubs::sceSifLoadIopHeap, nullptr},
    {"sceSifRpcLoop", Stubs, Zero, 0, &ps2_stubs::sceSifRpcLoop, nullptr},
    {"sceSifSetDChain", Stubs, Zero, 0, &ps2_stubs::sceSifSetDChain, nullptr},
    {"isceSifSetDChain", Stubs, Zero, 0, &ps2_stubs::isceSifSetDChain, nullptr},
    {"sceSifStopDma", Stubs, Zero, 0, &ps2_stubs::sceSifStopDma, nullptr},
    {"sceSifWriteBackDCache", Stubs, Zero, 0, &ps2_stubs::sceSifWriteBackDCache, nullptr},
    {"sceVpu0Reset", Stubs, Zero, 0, &ps2_stubs::sceVpu0Reset, nullptr},
    {"InitThread", Syscalls, Constant, 1, &ps2_syscalls::InitThread, nullptr},
    {"GetMemorySize", Syscalls, Constant, 0x2000000, &ps2_syscalls::GetMemorySize, nullptr},
    {"ret1", Stubs, Constant, 1, &ps2_stubs::ret1, nullptr},
    {"getpid", Stubs, Constant, 1, &ps2_stubs::getpid, nullptr},
    {"mcCheckReadStartConfigFile", Stubs, Constant, 1, &ps2_stubs::mcCheckReadStartConfigFile, nullptr},
    {"mcCheckReadStartSaveFile", Stubs, Constant, 1, &ps2_stubs::mcCheckReadStartSaveFile, nullptr},
    {"mcCheckWriteStartConfigFile", Stubs, Constant, 1, &ps2_stubs::mcCheckWriteStartConfigFile, nullptr},
    {"mcCheckWriteStartSaveFile", Stubs, Constant, 1, &ps2_stubs::mcCheckWriteStartSaveFile, nullptr},
    {"mcCreateConfigInit", Stubs, Constant, 1, &ps2_stubs::mcCreateConfigInit, nullptr},
    {"mcCreateFileSelectWindow", Stubs, Constant, 1, &ps2_stubs::mcCreateFileSelectWindow, nullptr},
    {"mcCreateIconInit", Stubs, Constant, 1, &ps2_stubs::mcCreateIconInit, nullptr},
    {"mcCreateSaveFileInit", Stubs, Constant, 1, &ps2_stubs::mcCreateSaveFileInit, nullptr},
    {"mcGetConfigCapacitySize", Stubs, Constant, 52, &ps2_stubs::mcGetConfigCapacitySize, nullptr},
    {"mcGetFreeCapacitySize", Stubs, Constant, 103, &ps2_stubs::mcGetFreeCapacitySize, nullptr},
    {"mcGetIconCapacitySize", Stubs, Constant, 964, &ps2_stubs::mcGetIconCapacitySize, nullptr},
    {"mcGetIconFileCapacitySize", Stubs, Constant, 46072, &ps2_stubs::mcGetIconFileCapacitySize, nullptr},
    {"mcGetSaveFileCapacitySize", Stubs, Constant, 2104, &ps2_stubs::mcGetSaveFileCapacitySize, nullptr},
    {"mcNewCreateConfigFile", Stubs, Constant, 1, &ps2_stubs::mcNewCreateConfigFile, nullptr},
    {"mcNewCreateIcon", Stubs, Constant, 1, &ps2_stubs::mcNewCreateIcon, nullptr},
    {"mcNewCreateSaveFile", Stubs, Constant, 1, &ps2_stubs::mcNewCreateSaveFile, nullptr},
    {"mcReadIconData", Stubs, Constant, 1, &ps2_stubs::mcReadIconData, nullptr},
    {"mcReadStartConfigFile", Stubs, Constant, 1, &ps2_stubs::mcReadStartConfigFile, nullptr},
    {"mcReadStartSaveFile", Stubs, Constant, 1, &ps2_stubs::mcReadStartSaveFile, nullptr},
    {"mcSelectSaveFileCheck", Stubs, Constant, 1, &ps2_stubs::mcSelectSaveFileCheck, nullptr},
    {"mcWriteIconData", Stubs, Constant, 1, &ps2_stubs::mcWriteIconData, nullptr},
    {"mcWriteStartConfigFile", Stubs, Constant, 1, &ps2_stubs::mcWriteStartConfigFile, nullptr},
    {"mcWriteStartSaveFile", Stubs, Constant, 1, &ps2_stubs::mcWriteStartSaveFile, nullptr},
    {"sceCdApplyNCmd", Stubs, Constant, 1, &ps2_stubs::sceCdApplyNCmd, nullptr},
    {"sceCdBreak", Stubs, Constant, 1, &ps2_stubs::sceCdBreak, nullptr},
    {"sceCdChangeThreadPriority", Stubs, Constant, 1, &ps2_stubs::sceCdChangeThreadPriority, nullptr},
    {"sceCdDiskReady", Stubs, Constant, 2, &ps2_stubs::sceCdDiskReady, nullptr},
    {"sceCdGetDiskType", Stubs, Constant, 20, &ps2_stubs::sceCdGetDiskType, nullptr},
    {"sceCdInitEeCB", Stubs, Constant, 1, &ps2_stubs::sceCdInitEeCB, nullptr},
    {"sceCdNcmdDiskReady", Stubs, Constant, 2, &ps2_stubs::sceCdNcmdDiskReady, nullptr},
    {"sceCdPause", Stubs, Constant, 1, &ps2_stubs::sceCdPause, nullptr},
    {"sceCdStandby", Stubs, Constant, 1, &ps2_stubs::sceCdStandby, nullptr},
    {"sceCdStop", Stubs, Constant, 1, &ps2_stubs::sceCdStop, nullptr},
    {"sceCdStream", Stubs, Constant, 1, &ps2_stubs::sceCdStream, nullptr},
    {"sceMcGetSlotMax", Stubs, Constant, 1, &ps2_stubs::sceMcGetSlotMax, nullptr},
    {"scePadGetModVersion", Stubs, Constant, 512, &ps2_stubs::scePadGetModVersion, nullptr},
    {"scePadGetPortMax", Stubs, Constant, 2, &ps2_stubs::scePadGetPortMax, nullptr},
    {"scePadGetSlotMax", Stubs, Constant, 1, &ps2_stubs::scePadGetSlotMax, nullptr},
    {"scePadSetActAlign", Stubs, Constant, 1, &ps2_stubs::scePadSetActAlign, nullptr},
    {"scePadSetActDirect", Stubs, Constant, 1, &ps2_stubs::scePadSetActDirect, nullptr},
    {"scePadSetVrefParam", Stubs, Constant, 1, &ps2_stubs::scePadSetVrefParam, nullptr},
    {"sceSifDmaStat", Stubs, Constant, -1, &ps2_stubs::sceSifDmaStat, nullptr},
    {"sceSifIsAliveIop", Stubs, Constant, 1, &ps2_stubs::sceSifIsAliveIop, nullptr},
    {"sceSifSyncIop", Stubs, Constant, 1, &ps2_stubs::sceSifSyncIop, nullptr},
    {"sceRpcGetPacket", Syscalls, Argument, kRegA0, &ps2_syscalls::sceRpcGetPacket, nullptr},
    {"reta0", Stubs, Argument, kRegA0, &ps2_stubs::reta0, nullptr},
    {"DmaAddr", Stubs, Argument, kRegA0, &ps2_stubs::DmaAddr, nullptr},
    {"sceSifGetIopAddr", Stubs, Argument, kRegA0, &ps2_stubs::sceSifGetIopAddr, nullptr},
    {"sceSifSetIopAddr", Stubs, Argument, kRegA1, &ps2_stubs::sceSifSetIopAddr, nullptr},
    {"Deci2Call", Syscalls, Nothing, 0, &ps2_syscalls::Deci2Call, nullptr},
    {"__malloc_lock", Stubs, Nothing, 0, &ps2_stubs::__malloc_lock, nullptr},
    {"__malloc_unlock", Stubs, Nothing, 0, &ps2_stubs::__malloc_unlock, nullptr},
    {"sceCdRI", Stubs, Reports, 0, &ps2_stubs::sceCdRI, nullptr},
    {"sceCdRM", Stubs, Reports, 0, &ps2_stubs::sceCdRM, nullptr},
    {"sceFsDbChk", Stubs, Reports, 0, &ps2_stubs::sceFsDbChk, nullptr},
    {"sceFsIntrSigSema", Stubs, Reports, 0, &ps2_stubs::sceFsIntrSigSema, nullptr},
    {"sceFsSemExit", Stubs, Reports, 0, &ps2_stubs::sceFsSemExit, nullptr},
    {"sceFsSemInit", Stubs, Reports, 0, &ps2_stubs::sceFsSemInit, nullptr},
    {"sceFsSigSema", Stubs, Reports, 0, &ps2_stubs::sceFsSigSema, nullptr},
    {"sceRpcFreePacket", Stubs, Reports, 0, &ps2_stubs::sceRpcFreePacket, nullptr},
    {"sceRpcGetFPacket", Stubs, Reports, 0, &ps2_stubs::sceRpcGetFPacket, nullptr},
    {"sceRpcGetFPacket2", Stubs, Reports, 0, &ps2_stubs::sceRpcGetFPacket2, nullptr},
    {"sceSifCmdIntrHdlr", Stubs, Reports, 0, &ps2_stubs::sceSifCmdIntrHdlr, nullptr},
    {"sceDeci2Close", Stubs, Reports, 0, &ps2_stubs::sceDeci2Close, nullptr},
    {"sceDeci2ExLock", Stubs, Reports, 0, &ps2_stubs::sceDeci2ExLock, nullptr},
    {"sceDeci2ExRecv", Stubs, Reports, 0, &ps2_stubs::sceDeci2ExRecv, nullptr},
    {"sceDeci2ExReqSend", Stubs, Reports, 0, &ps2_stubs::sceDeci2ExReqSend, nullptr},
    {"sceDeci2ExSend", Stubs, Reports, 0, &ps2_stubs::sceDeci2ExSend, nullptr},
    {"sceDeci2ExUnLock", Stubs, Reports, 0, &ps2_stubs::sceDeci2ExUnLock, nullptr},
    {"sceDeci2Open", Stubs, Reports, 0, &ps2_stubs::sceDeci2Open, nullptr},
    {"sceDeci2Poll", Stubs, Reports, 0, &ps2_stubs::sceDeci2Poll, nullptr},
    {"sceDeci2ReqSend", Stubs, Reports, 0, &ps2_stubs::sceDeci2ReqSend, nullptr},
    {"sceDmaCallback", Stubs, Reports, 0, &ps2_stubs::sceDmaCallback, nullptr},
    {"sceDmaDebug", Stubs, Reports, 0, &ps2_stubs::sceDmaDebug, nullptr},
    {"sceDmaLastSyncTime", Stubs, Reports, 0, &ps2_stubs::sceDmaLastSyncTime, nullptr},
    {"sceDmaPause", Stubs, Reports, 0, &ps2_stubs::sceDmaPause, nullptr},
    {"sceDmaRecv", Stubs, Reports, 0, &ps2_stubs::sceDmaRecv, nullptr},
    {"sceDmaRecvI", Stubs, Reports, 0, &ps2_stubs::sceDmaRecvI, nullptr},
    {"sceDmaRecvN", Stubs, Reports, 0, &ps2_stubs::sceDmaRecvN, nullptr},
    {"sceDmaRestart", Stubs, Reports, 0, &ps2_stubs::sceDmaRestart, nullptr},
    {"sceDmaWatch", Stubs, Reports, 0, &ps2_stubs::sceDmaWatch, nullptr},
    {"sceMpegGetPictureRAW8", Stubs, Reports, 0, &ps2_stubs::sceMpegGetPictureRAW8, nullptr},
    {"sceMpegGetPictureRAW8xy", Stubs, Reports, 0, &ps2_stubs::sceMpegGetPictureRAW8xy, nullptr},
    {"sceResetttyinit", Stubs, Reports, 0, &ps2_stubs::sceResetttyinit, nullptr},
    {"sceSSyn_BreakAtick", Stubs, Reports, 0, &ps2_stubs::sceSSyn_BreakAtick, nullptr},
    {"sceSSyn_ClearBreakAtick", Stubs, Reports, 0, &ps2_stubs::sceSSyn_ClearBreakAtick, nullptr},
    {"sceSSyn_SendExcMsg", Stubs, Reports, 0, &ps2_stubs::sceSSyn_SendExcMsg, nullptr},
    {"sceSSyn_SendNrpnMsg", Stubs, Reports, 0, &ps2_stubs::sceSSyn_SendNrpnMsg, nullptr},
    {"sceSSyn_SendRpnMsg", Stubs, Reports, 0, &ps2_stubs::sceSSyn_SendRpnMsg, nullptr},
    {"sceSSyn_SendShortMsg", Stubs, Reports, 0, &ps2_stubs::sceSSyn_SendShortMsg, nullptr},
    {"sceSSyn_SetChPriority", Stubs, Reports, 0, &ps2_stubs::sceSSyn_SetChPriority, nullptr},
    {"sceSSyn_SetMasterVolume", Stubs, Reports, 0, &ps2_stubs::sceSSyn_SetMasterVolume, nullptr},
    {"sceSSyn_SetOutPortVolume", Stubs, Reports, 0, &ps2_stubs::sceSSyn_SetOutPortVolume, nullptr},
    {"sceSSyn_SetOutputAssign", Stubs, Reports, 0, &ps2_stubs::sceSSyn_SetOutputAssign, nullptr},
    {"sceSSyn_SetPortMaxPoly", Stubs, Reports, 0, &ps2_stubs::sceSSyn_SetPortMaxPoly, nullptr},
    {"sceSSyn_SetPortVolume", Stubs, Reports, 0, &ps2_stubs::sceSSyn_SetPortVolume, nullptr},
    {"sceSSyn_SetTvaEnvMode", Stubs, Reports, 0, &ps2_stubs::sceSSyn_SetTvaEnvMode, nullptr},
    {"sceSdCallBack", Stubs, Reports, 0, &ps2_stubs::sceSdCallBack, nullptr},
    {"sceSdTransToIOP", Stubs, Reports, 0, &ps2_stubs::sceSdTransToIOP, nullptr},
    {"sceSetBrokenLink", Stubs, Reports, 0, &ps2_stubs::sceSetBrokenLink, nullptr},
    {"sceSetPtm", Stubs, Reports, 0, &ps2_stubs::sceSetPtm, nullptr},
    {"sceSynthSizerLfoTriangle", Stubs, Reports, 0, &ps2_stubs::sceSynthSizerLfoTriangle, nullptr},
    {"sceSynthesizerAmpProcI", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerAmpProcI, nullptr},
    {"sceSynthesizerAmpProcNI", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerAmpProcNI, nullptr},
    {"sceSynthesizerAssignAllNoteOff", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerAssignAllNoteOff, nullptr},
    {"sceSynthesizerAssignAllSoundOff", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerAssignAllSoundOff, nullptr},
    {"sceSynthesizerAssignHoldChange", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerAssignHoldChange, nullptr},
    {"sceSynthesizerAssignNoteOff", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerAssignNoteOff, nullptr},
    {"sceSynthesizerAssignNoteOn", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerAssignNoteOn, nullptr},
    {"sceSynthesizerCalcEnv", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerCalcEnv, nullptr},
    {"sceSynthesizerCalcPortamentPitch", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerCalcPortamentPitch, nullptr},
    {"sceSynthesizerCalcTvfCoefAll", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerCalcTvfCoefAll, nullptr},
    {"sceSynthesizerCalcTvfCoefF0", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerCalcTvfCoefF0, nullptr},
    {"sceSynthesizerCent2PhaseInc", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerCent2PhaseInc, nullptr},
    {"sceSynthesizerChangeEffectSend", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerChangeEffectSend, nullptr},
    {"sceSynthesizerChangeHsPanpot", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerChangeHsPanpot, nullptr},
    {"sceSynthesizerChangeNrpnCutOff", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerChangeNrpnCutOff, nullptr},
    {"sceSynthesizerChangeNrpnLfoDepth", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerChangeNrpnLfoDepth, nullptr},
    {"sceSynthesizerChangeNrpnLfoRate", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerChangeNrpnLfoRate, nullptr},
    {"sceSynthesizerChangeOutAttrib", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerChangeOutAttrib, nullptr},
    {"sceSynthesizerChangeOutVol", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerChangeOutVol, nullptr},
    {"sceSynthesizerChangePanpot", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerChangePanpot, nullptr},
    {"sceSynthesizerChangePartBendSens", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerChangePartBendSens, nullptr},
    {"sceSynthesizerChangePartExpression", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerChangePartExpression, nullptr},
    {"sceSynthesizerChangePartHsExpression", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerChangePartHsExpression, nullptr},
    {"sceSynthesizerChangePartHsPitchBend", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerChangePartHsPitchBend, nullptr},
    {"sceSynthesizerChangePartModuration", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerChangePartModuration, nullptr},
    {"sceSynthesizerChangePartPitchBend", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerChangePartPitchBend, nullptr},
    {"sceSynthesizerChangePartVolume", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerChangePartVolume, nullptr},
    {"sceSynthesizerChangePortamento", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerChangePortamento, nullptr},
    {"sceSynthesizerChangePortamentoTime", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerChangePortamentoTime, nullptr},
    {"sceSynthesizerClearKeyMap", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerClearKeyMap, nullptr},
    {"sceSynthesizerClearSpr", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerClearSpr, nullptr},
    {"sceSynthesizerCopyOutput", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerCopyOutput, nullptr},
    {"sceSynthesizerDmaFromSPR", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerDmaFromSPR, nullptr},
    {"sceSynthesizerDmaSpr", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerDmaSpr, nullptr},
    {"sceSynthesizerDmaToSPR", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerDmaToSPR, nullptr},
    {"sceSynthesizerGetPartOutLevel", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerGetPartOutLevel, nullptr},
    {"sceSynthesizerGetPartial", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerGetPartial, nullptr},
    {"sceSynthesizerGetSampleParam", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerGetSampleParam, nullptr},
    {"sceSynthesizerHsMessage", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerHsMessage, nullptr},
    {"sceSynthesizerLfoNone", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerLfoNone, nullptr},
    {"sceSynthesizerLfoProc", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerLfoProc, nullptr},
    {"sceSynthesizerLfoSawDown", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerLfoSawDown, nullptr},
    {"sceSynthesizerLfoSawUp", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerLfoSawUp, nullptr},
    {"sceSynthesizerLfoSquare", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerLfoSquare, nullptr},
    {"sceSynthesizerReadNoise", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerReadNoise, nullptr},
    {"sceSynthesizerReadNoiseAdd", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerReadNoiseAdd, nullptr},
    {"sceSynthesizerReadSample16", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerReadSample16, nullptr},
    {"sceSynthesizerReadSample16Add", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerReadSample16Add, nullptr},
    {"sceSynthesizerReadSample8", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerReadSample8, nullptr},
    {"sceSynthesizerReadSample8Add", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerReadSample8Add, nullptr},
    {"sceSynthesizerResetPart", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerResetPart, nullptr},
    {"sceSynthesizerRestorDma", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerRestorDma, nullptr},
    {"sceSynthesizerSelectPatch", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerSelectPatch, nullptr},
    {"sceSynthesizerSendShortMessage", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerSendShortMessage, nullptr},
    {"sceSynthesizerSetMasterVolume", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerSetMasterVolume, nullptr},
    {"sceSynthesizerSetRVoice", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerSetRVoice, nullptr},
    {"sceSynthesizerSetupDma", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerSetupDma, nullptr},
    {"sceSynthesizerSetupLfo", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerSetupLfo, nullptr},
    {"sceSynthesizerSetupMidiModuration", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerSetupMidiModuration, nullptr},
    {"sceSynthesizerSetupMidiPanpot", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerSetupMidiPanpot, nullptr},
    {"sceSynthesizerSetupNewNoise", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerSetupNewNoise, nullptr},
    {"sceSynthesizerSetupReleaseEnv", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerSetupReleaseEnv, nullptr},
    {"sceSynthesizerSetupTruncateTvaEnv", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerSetupTruncateTvaEnv, nullptr},
    {"sceSynthesizerSetupTruncateTvfPitchEnv", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerSetupTruncateTvfPitchEnv, nullptr},
    {"sceSynthesizerSetuptEnv", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerSetuptEnv, nullptr},
    {"sceSynthesizerTonegenerator", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerTonegenerator, nullptr},
    {"sceSynthesizerTransposeMatrix", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerTransposeMatrix, nullptr},
    {"sceSynthesizerTvfProcI", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerTvfProcI, nullptr},
    {"sceSynthesizerTvfProcNI", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerTvfProcNI, nullptr},
    {"sceSynthesizerWaitDmaFromSPR", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerWaitDmaFromSPR, nullptr},
    {"sceSynthesizerWaitDmaToSPR", Stubs, Reports, 0, &ps2_stubs::sceSynthesizerWaitDmaToSPR, nullptr},
    {"sceSynthsizerGetDrumPatch", Stubs, Reports, 0, &ps2_stubs::sceSynthsizerGetDrumPatch, nullptr},
    {"sceSynthsizerGetMeloPatch", Stubs, Reports, 0, &ps2_stubs::sceSynthsizerGetMeloPatch, nullptr},
    {"sceSynthsizerLfoNoise", Stubs, Reports, 0, &ps2_stubs::sceSynthsizerLfoNoise, nullptr},
    {"sceTtyHandler", Stubs, Reports, 0, &ps2_stubs::sceTtyHandler, nullptr},
    {"sceTtyInit", Stubs, Reports, 0, &ps2_stubs::sceTtyInit, nullptr},
    {"sceTtyRead", Stubs, Reports, 0, &ps2_stubs::sceTtyRead, nullptr},
    {"sceTtyWrite", Stubs, Reports, 0, &ps2_stubs::sceTtyWrite, nullptr},
    {"iReferThreadStatus", Syscalls, Forward, 0, &ps2_syscalls::iReferThreadStatus, &ps2_syscalls::ReferThreadStatus},
    {"iReferSemaStatus", Syscalls, Forward, 0, &ps2_syscalls::iReferSemaStatus, &ps2_syscalls::ReferSemaStatus},
    {"iPollEventFlag", Syscalls, Forward, 0, &ps2_syscalls::iPollEventFlag, &ps2_syscalls::PollEventFlag},
    {"iReferEventFlagStatus", Syscalls, Forward, 0, &ps2_syscalls::iReferEventFlagStatus, &ps2_syscalls::ReferEventFlagStatus},
    {"sceSifCallRpc", Syscalls, Forward, 0, &ps2_syscalls::sceSifCallRpc, &ps2_syscalls::SifCallRpc},
    {"SetGsCrt", Syscalls, Forward, 0, &ps2_syscalls::SetGsCrt, &ps2_syscalls::GsSetCrt},
    {"iGsGetIMR", Syscalls, Forward, 0, &ps2_syscalls::iGsGetIMR, &ps2_syscalls::GsGetIMR},
    {"iGsPutIMR", Syscalls, Forward, 0, &ps2_syscalls::iGsPutIMR, &ps2_syscalls::GsPutIMR},
    {"sceSifLoadElfPart", Both, Forward, 0, &ps2_syscalls::sceSifLoadElfPart, &ps2_syscalls::SifLoadElfPart},
    {"sceSifLoadModule", Both, Forward, 0, &ps2_syscalls::sceSifLoadModule, &ps2_syscalls::SifLoadModule},
    {"close", Stubs, Forward, 0, &ps2_stubs::close, &ps2_syscalls::fioClose},
    {"sceClose", Stubs, Forward, 0, &ps2_stubs::sceClose, &ps2_syscalls::fioClose},
    {"lseek", Stubs, Forward, 0, &ps2_stubs::lseek, &ps2_syscalls::fioLseek},
    {"sceLseek", Stubs, Forward, 0, &ps2_stubs::sceLseek, &ps2_syscalls::fioLseek},
    {"open", Stubs, Forward, 0, &ps2_stubs::open, &ps2_syscalls::fioOpen},
    {"sceOpen", Stubs, Forward, 0, &ps2_stubs::sceOpen, &ps2_syscalls::fioOpen},
    {"read", Stubs, Forward, 0, &ps2_stubs::read, &ps2_syscalls::fioRead},
    {"sceRead", Stubs, Forward, 0, &ps2_stubs::sceRead, &ps2_syscalls::fioRead},
    {"write", Stubs, Forward, 0, &ps2_stubs::write, &ps2_syscalls::fioWrite},
    {"sceWrite", Stubs, Forward, 0, &ps2_stubs::sceWrite, &ps2_syscalls::fioWrite},
    {"sceCdReadIOPm", Stubs, Forward, 0, &ps2_stubs::sceCdReadIOPm, &ps2_stubs::sceCdRead},
    {"sceGsSetDefStoreImage", Stubs, Forward, 0, &ps2_stubs::sceGsSetDefStoreImage, &ps2_stubs::sceGsSetDefLoadImage},
    {"sceSifBindRpc", Stubs, Forward, 0, &ps2_stubs::sceSifBindRpc, &ps2_syscalls::SifBindRpc},
    {"sceSifCheckStatRpc", Stubs, Forward, 0, &ps2_stubs::sceSifCheckStatRpc, &ps2_syscalls::SifCheckStatRpc},
    {"sceSifInitRpc", Stubs, Forward, 0, &ps2_stubs::sceSifInitRpc, &ps2_syscalls::SifInitRpc},
    {"sceSifRegisterRpc", Stubs, Forward, 0, &ps2_stubs::sceSifRegisterRpc, &ps2_syscalls::SifRegisterRpc},
    {"sceSifRemoveRpc", Stubs, Forward, 0, &ps2_stubs::sceSifRemoveRpc, &ps2_syscalls::SifRemoveRpc},
    {"sceSifRemoveRpcQueue", Stubs, Forward, 0, &ps2_stubs::sceSifRemoveRpcQueue, &ps2_syscalls::SifRemoveRpcQueue},
    {"sceSifSetRpcQueue", Stubs, Forward, 0, &ps2_stubs::sceSifSetRpcQueue, &ps2_syscalls::SifSetRpcQueue},
    {"isceSifSetDma", Stubs, Forward, 0, &ps2_stubs::isceSifSetDma, &ps2_stubs::sceSifSetDma},
    {"CreateThread", Syscalls, Real, 0, &ps2_syscalls::CreateThread, nullptr},
    {"DeleteThread", Syscalls, Real, 0, &ps2_syscalls::DeleteThread, nullptr},
    {"StartThread", Syscalls, Real, 0, &ps2_syscalls::StartThread, nullptr},
    {"ExitThread", Syscalls, Real, 0, &ps2_syscalls::ExitThread, nullptr},
    {"ExitDeleteThread", Syscalls, Real, 0, &ps2_syscalls::ExitDeleteThread, nullptr},
    {"TerminateThread", Syscalls, Real, 0, &ps2_syscalls::TerminateThread, nullptr},
    {"SuspendThread", Syscalls, Real, 0, &ps2_syscalls::SuspendThread, nullptr},
    {"ResumeThread", Syscalls, Real, 0, &ps2_syscalls::ResumeThread, nullptr},
    {"GetThreadId", Syscalls, Real, 0, &ps2_syscalls::GetThreadId, nullptr},
    {"ReferThreadStatus", Syscalls, Real, 0, &ps2_syscalls::ReferThreadStatus, nullptr},
    {"SleepThread", Syscalls, Real, 0, &ps2_syscalls::SleepThread, nullptr},
    {"WakeupThread", Syscalls, Real, 0, &ps2_syscalls::WakeupThread, nullptr},
    {"iWakeupThread", Syscalls, Real, 0, &ps2_syscalls::iWakeupThread, nullptr},
    {"CancelWakeupThread", Syscalls, Real, 0, &ps2_syscalls::CancelWakeupThread, nullptr},
    {"iCancelWakeupThread", Syscalls, Real, 0, &ps2_syscalls::iCancelWakeupThread, nullptr},
    {"ChangeThreadPriority", Syscalls, Real, 0, &ps2_syscalls::ChangeThreadPriority, nullptr},
    {"iChangeThreadPriority", Syscalls, Real, 0, &ps2_syscalls::iChangeThreadPriority, nullptr},
    {"RotateThreadReadyQueue", Syscalls, Real, 0, &ps2_syscalls::RotateThreadReadyQueue, nullptr},
    {"iRotateThreadReadyQueue", Syscalls, Real, 0, &ps2_syscalls::iRotateThreadReadyQueue, nullptr},
    {"ReleaseWaitThread", Syscalls, Real, 0, &ps2_syscalls::ReleaseWaitThread, nullptr},
    {"iReleaseWaitThread", Syscalls, Real, 0, &ps2_syscalls::iReleaseWaitThread, nullptr},
    {"CreateSema", Syscalls, Real, 0, &ps2_syscalls::CreateSema, nullptr},
    {"DeleteSema", Syscalls, Real, 0, &ps2_syscalls::DeleteSema, nullptr},
    {"SignalSema", Syscalls, Real, 0, &ps2_syscalls::SignalSema, nullptr},
    {"iSignalSema", Syscalls, Real, 0, &ps2_syscalls::iSignalSema, nullptr},
    {"WaitSema", Syscalls, Real, 0, &ps2_syscalls::WaitSema, nullptr},
    {"PollSema", Syscalls, Real, 0, &ps2_syscalls::PollSema, nullptr},
    {"iPollSema", Syscalls, Real, 0, &ps2_syscalls::iPollSema, nullptr},
    {"ReferSemaStatus", Syscalls, Real, 0, &ps2_syscalls::ReferSemaStatus, nullptr},
    {"CreateEventFlag", Syscalls, Real, 0, &ps2_syscalls::CreateEventFlag, nullptr},
    {"DeleteEventFlag", Syscalls, Real, 0, &ps2_syscalls::DeleteEventFlag, nullptr},
    {"SetEventFlag", Syscalls, Real, 0, &ps2_syscalls::SetEventFlag, nullptr},
    {"iSetEventFlag", Syscalls, Real, 0, &ps2_syscalls::iSetEventFlag, nullptr},
    {"ClearEventFlag", Syscalls, Real, 0, &ps2_syscalls::ClearEventFlag, nullptr},
    {"iClearEventFlag", Syscalls, Real, 0, &ps2_syscalls::iClearEventFlag, nullptr},
    {"WaitEventFlag", Syscalls, Real, 0, &ps2_syscalls::WaitEventFlag, nullptr},
    {"PollEventFlag", Syscalls, Real, 0, &ps2_syscalls::PollEventFlag, nullptr},
    {"ReferEventFlagStatus", Syscalls, Real, 0, &ps2_syscalls::ReferEventFlagStatus, nullptr},
    {"SetAlarm", Syscalls, Real, 0, &ps2_syscalls::SetAlarm, nullptr},
    {"iSetAlarm", Syscalls, Real, 0, &ps2_syscalls::iSetAlarm, nullptr},
    {"CancelAlarm", Syscalls, Real, 0, &ps2_syscalls::CancelAlarm, nullptr},
    {"iCancelAlarm", Syscalls, Real, 0, &ps2_syscalls::iCancelAlarm, nullptr},
    {"ReleaseAlarm", Syscalls, Real, 0, &ps2_syscalls::ReleaseAlarm, nullptr},
    {"iReleaseAlarm", Syscalls, Real, 0, &ps2_syscalls::iReleaseAlarm, nullptr},
    {"AddIntcHandler", Syscalls, Real, 0, &ps2_syscalls::AddIntcHandler, nullptr},
    {"AddIntcHandler2", Syscalls, Real, 0, &ps2_syscalls::AddIntcHandler2, nullptr},
    {"RemoveIntcHandler", Syscalls, Real, 0, &ps2_syscalls::RemoveIntcHandler, nullptr},
    {"AddDmacHandler", Syscalls, Real, 0, &ps2_syscalls::AddDmacHandler, nullptr},
    {"AddDmacHandler2", Syscalls, Real, 0, &ps2_syscalls::AddDmacHandler2, nullptr},
    {"RemoveDmacHandler", Syscalls, Real, 0, &ps2_syscalls::RemoveDmacHandler, nullptr},
    {"EnableIntc", Syscalls, Real, 0, &ps2_syscalls::EnableIntc, nullptr},
    {"iEnableIntc", Syscalls, Real, 0, &ps2_syscalls::iEnableIntc, nullptr},
    {"DisableIntc", Syscalls, Real, 0, &ps2_syscalls::DisableIntc, nullptr},
    {"iDisableIntc", Syscalls, Real, 0, &ps2_syscalls::iDisableIntc, nullptr},
    {"EnableDmac", Syscalls, Real, 0, &ps2_syscalls::EnableDmac, nullptr},
    {"iEnableDmac", Syscalls, Real, 0, &ps2_syscalls::iEnableDmac, nullptr},
    {"DisableDmac", Syscalls, Real, 0, &ps2_syscalls::DisableDmac, nullptr},
    {"iDisableDmac", Syscalls, Real, 0, &ps2_syscalls::iDisableDmac, nullptr},
    {"GsSetCrt", Syscalls, Real, 0, &ps2_syscalls::GsSetCrt, nullptr},
    {"GsGetIMR", Syscalls, Real, 0, &ps2_syscalls::GsGetIMR, nullptr},
    {"GsPutIMR", Syscalls, Real, 0, &ps2_syscalls::GsPutIMR, nullptr},
    {"SetVSyncFlag", Syscalls, Real, 0, &ps2_syscalls::SetVSyncFlag, nullptr},
    {"SetSyscall", Syscalls, Real, 0, &ps2_syscalls::SetSyscall, nullptr},
    {"GsSetVideoMode", Syscalls, Real, 0, &ps2_syscalls::GsSetVideoMode, nullptr},
    {"GetOsdConfigParam", Syscalls, Real, 0, &ps2_syscalls::GetOsdConfigParam, nullptr},
    {"SetOsdConfigParam", Syscalls, Real, 0, &ps2_syscalls::SetOsdConfigParam, nullptr},
    {"GetOsdConfigParam2", Syscalls, Real, 0, &ps2_syscalls::GetOsdConfigParam2, nullptr},
    {"SetOsdConfigParam2", Syscalls, Real, 0, &ps2_syscalls::SetOsdConfigParam2, nullptr},
    {"SetupThread", Syscalls, Real, 0, &ps2_syscalls::SetupThread, nullptr},
    {"EndOfHeap", Syscalls, Real, 0, &ps2_syscalls::EndOfHeap, nullptr},
    {"InitTLB", Syscalls, Real, 0, &ps2_syscalls::InitTLB, nullptr},
    {"QueryBootMode", Syscalls, Real, 0, &ps2_syscalls::QueryBootMode, nullptr},
    {"GetThreadTLS", Syscalls, Real, 0, &ps2_syscalls::GetThreadTLS, nullptr},
    {"Copy", Syscalls, Real, 0, &ps2_syscalls::Copy, nullptr},
    {"GetEntryAddress", Syscalls, Real, 0, &ps2_syscalls::GetEntryAddress, nullptr},
    {"RegisterExitHandler", Syscalls, Real, 0, &ps2_syscalls::RegisterExitHandler, nullptr},
    {"SifLoadElfPart", Syscalls, Real, 0, &ps2_syscalls::SifLoadElfPart, nullptr},
    {"sceSifLoadElf", Both, Real, 0, &ps2_syscalls::sceSifLoadElf, nullptr},
    {"sceSifLoadModuleBuffer", Both, Real, 0, &ps2_syscalls::sceSifLoadModuleBuffer, nullptr},
    {"calloc_r", Stubs, Real, 0, &ps2_stubs::calloc_r, nullptr},
    {"free_r", Stubs, Real, 0, &ps2_stubs::free_r, nullptr},
    {"realloc_r", Stubs, Real, 0, &ps2_stubs::realloc_r, nullptr},
    {"memalign_r", Stubs, Real, 0, &ps2_stubs::memalign_r, nullptr},
    {"malloc_r", Stubs, Real, 0, &ps2_stubs::malloc_r, nullptr},
    {"mbtowc_r", Stubs, Real, 0, &ps2_stubs::mbtowc_r, nullptr},
    {"exit", Stubs, Real, 0, &ps2_stubs::exit, nullptr},
    {"fstat", Stubs, Real, 0, &ps2_stubs::fstat, nullptr},
    {"stat", Stubs, Real, 0, &ps2_stubs::stat, nullptr},
    {"builtin_set_imask", Stubs, Real, 0, &ps2_stubs::builtin_set_imask, nullptr},
    {"sceIoctl", Stubs, Real, 0, &ps2_stubs::sceIoctl, nullptr},
    {"sceeFontInit", Stubs, Real, 0, &ps2_stubs::sceeFontInit, nullptr},
    {"sceeFontLoadFont", Stubs, Real, 0, &ps2_stubs::sceeFontLoadFont, nullptr},
    {"sceeFontPrintfAt", Stubs, Real, 0, &ps2_stubs::sceeFontPrintfAt, nullptr},
    {"sceeFontPrintfAt2", Stubs, Real, 0, &ps2_stubs::sceeFontPrintfAt2, nullptr},
    {"sceeFontGenerateString", Stubs, Real, 0, &ps2_stubs::sceeFontGenerateString, nullptr},
    {"sceeFontClose", Stubs, Real, 0, &ps2_stubs::sceeFontClose, nullptr},
    {"sceeFontSetColour", Stubs, Real, 0, &ps2_stubs::sceeFontSetColour, nullptr},
    {"sceeFontSetMode", Stubs, Real, 0, &ps2_stubs::sceeFontSetMode, nullptr},
    {"sceeFontSetFont", Stubs, Real, 0, &ps2_stubs::sceeFontSetFont, nullptr},
    {"sceeFontSetScale", Stubs, Real, 0, &ps2_stubs::sceeFontSetScale, nullptr},
    {"calloc", Stubs, Real, 0, &ps2_stubs::calloc, nullptr},
    {"free", Stubs, Real, 0, &ps2_stubs::free, nullptr},
    {"malloc", Stubs, Real, 0, &ps2_stubs::malloc, nullptr},
    {"memalign", Stubs, Real, 0, &ps2_stubs::memalign, nullptr},
    {"memclr", Stubs, Real, 0, &ps2_stubs::memclr, nullptr},
    {"memchr", Stubs, Real, 0, &ps2_stubs::memchr, nullptr},
    {"memcmp", Stubs, Real, 0, &ps2_stubs::memcmp, nullptr},
    {"memcpy", Stubs, Real, 0, &ps2_stubs::memcpy, nullptr},
    {"memmove", Stubs, Real, 0, &ps2_stubs::memmove, nullptr},
    {"memset", Stubs, Real, 0, &ps2_stubs::memset, nullptr},
    {"realloc", Stubs, Real, 0, &ps2_stubs::realloc, nullptr},
    {"strcasecmp", Stubs, Real, 0, &ps2_stubs::strcasecmp, nullptr},
    {"strcat", Stubs, Real, 0, &ps2_stubs::strcat, nullptr},
    {"strchr", Stubs, Real, 0, &ps2_stubs::strchr, nullptr},
    {"strcmp", Stubs, Real, 0, &ps2_stubs::strcmp, nullptr},
    {"strcpy", Stubs, Real, 0, &ps2_stubs::strcpy, nullptr},
    {"strlen", Stubs, Real, 0, &ps2_stubs::strlen, nullptr},
    {"strncat", Stubs, Real, 0, &ps2_stubs::strncat, nullptr},
    {"strncmp", Stubs, Real, 0, &ps2_stubs::strncmp, nullptr},
    {"strncpy", Stubs, Real, 0, &ps2_stubs::strncpy, nullptr},
    {"strrchr", Stubs, Real, 0, &ps2_stubs::strrchr, nullptr},
    {"strstr", Stubs, Real, 0, &ps2_stubs::strstr, nullptr},
    {"printf", Stubs, Real, 0, &ps2_stubs::printf, nullptr},
    {"printf_r", Stubs, Real, 0, &ps2_stubs::printf_r, nullptr},
    {"puts", Stubs, Real, 0, &ps2_stubs::puts, nullptr},
    {"snprintf", Stubs, Real, 0, &ps2_stubs::snprintf, nullptr},
    {"sprintf", Stubs, Real, 0, &ps2_stubs::sprintf, nullptr},
    {"vfprintf", Stubs, Real, 0, &ps2_stubs::vfprintf, nullptr},
    {"vsprintf", Stubs, Real, 0, &ps2_stubs::vsprintf, nullptr},
    {"scePrintf", Stubs, Real, 0, &ps2_stubs::scePrintf, nullptr},
    {"fopen", Stubs, Real, 0, &ps2_stubs::fopen, nullptr},
    {"fclose", Stubs, Real, 0, &ps2_stubs::fclose, nullptr},
    {"fflush", Stubs, Real, 0, &ps2_stubs::fflush, nullptr},
    {"fprintf", Stubs, Real, 0, &ps2_stubs::fprintf, nullptr},
    {"fread", Stubs, Real, 0, &ps2_stubs::fread, nullptr},
    {"fseek", Stubs, Real, 0, &ps2_stubs::fseek, nullptr},
    {"ftell", Stubs, Real, 0, &ps2_stubs::ftell, nullptr},
    {"fwrite", Stubs, Real, 0, &ps2_stubs::fwrite, nullptr},
    {"abs", Stubs, Real, 0, &ps2_stubs::abs, nullptr},
    {"atan", Stubs, Real, 0, &ps2_stubs::atan, nullptr},
    {"atan2", Stubs, Real, 0, &ps2_stubs::atan2, nullptr},
    {"ceil", Stubs, Real, 0, &ps2_stubs::ceil, nullptr},
    {"cos", Stubs, Real, 0, &ps2_stubs::cos, nullptr},
    {"exp", Stubs, Real, 0, &ps2_stubs::exp, nullptr},
    {"fabs", Stubs, Real, 0, &ps2_stubs::fabs, nullptr},
    {"floor", Stubs, Real, 0, &ps2_stubs::floor, nullptr},
    {"log", Stubs, Real, 0, &ps2_stubs::log, nullptr},
    {"log10", Stubs, Real, 0, &ps2_stubs::log10, nullptr},
    {"pow", Stubs, Real, 0, &ps2_stubs::pow, nullptr},
    {"rand", Stubs, Real, 0, &ps2_stubs::rand, nullptr},
    {"sin", Stubs, Real, 0, &ps2_stubs::sin, nullptr},
    {"sqrt", Stubs, Real, 0, &ps2_stubs::sqrt, nullptr},
    {"srand", Stubs, Real, 0, &ps2_stubs::srand, nullptr},
    {"tan", Stubs, Real, 0, &ps2_stubs::tan, nullptr},
    {"__ieee754_rem_pio2f", Stubs, Real, 0, &ps2_stubs::__ieee754_rem_pio2f, nullptr},
    {"__kernel_cosf", Stubs, Real, 0, &ps2_stubs::__kernel_cosf, nullptr},
    {"__kernel_sinf", Stubs, Real, 0, &ps2_stubs::__kernel_sinf, nullptr},
    {"__divdi3", Stubs, Real, 0, &ps2_stubs::__divdi3, nullptr},
    {"fioOpen", Syscalls, Real, 0, &ps2_syscalls::fioOpen, nullptr},
    {"fioClose", Syscalls, Real, 0, &ps2_syscalls::fioClose, nullptr},
    {"fioRead", Syscalls, Real, 0, &ps2_syscalls::fioRead, nullptr},
    {"fioWrite", Syscalls, Real, 0, &ps2_syscalls::fioWrite, nullptr},
    {"fioLseek", Syscalls, Real, 0, &ps2_syscalls::fioLseek, nullptr},
    {"fioMkdir", Syscalls, Real, 0, &ps2_syscalls::fioMkdir, nullptr},
    {"fioChdir", Syscalls, Real, 0, &ps2_syscalls::fioChdir, nullptr},
    {"fioRmdir", Syscalls, Real, 0, &ps2_syscalls::fioRmdir, nullptr},
    {"fioGetstat", Syscalls, Real, 0, &ps2_syscalls::fioGetstat, nullptr},
    {"fioRemove", Syscalls, Real, 0, &ps2_syscalls::fioRemove, nullptr},
    {"sceMcChdir", Stubs, Real, 0, &ps2_stubs::sceMcChdir, nullptr},
    {"sceMcClose", Stubs, Real, 0, &ps2_stubs::sceMcClose, nullptr},
    {"sceMcDelete", Stubs, Real, 0, &ps2_stubs::sceMcDelete, nullptr},
    {"sceMcEnd", Stubs, Real, 0, &ps2_stubs::sceMcEnd, nullptr},
    {"sceMcFlush", Stubs, Real, 0, &ps2_stubs::sceMcFlush, nullptr},
    {"sceMcFormat", Stubs, Real, 0, &ps2_stubs::sceMcFormat, nullptr},
    {"sceMcGetDir", Stubs, Real, 0, &ps2_stubs::sceMcGetDir, nullptr},
    {"sceMcGetEntSpace", Stubs, Real, 0, &ps2_stubs::sceMcGetEntSpace, nullptr},
    {"sceMcGetInfo", Stubs, Real, 0, &ps2_stubs::sceMcGetInfo, nullptr},
    {"sceMcInit", Stubs, Real, 0, &ps2_stubs::sceMcInit, nullptr},
    {"sceMcMkdir", Stubs, Real, 0, &ps2_stubs::sceMcMkdir, nullptr},
    {"sceMcOpen", Stubs, Real, 0, &ps2_stubs::sceMcOpen, nullptr},
    {"sceMcRead", Stubs, Real, 0, &ps2_stubs::sceMcRead, nullptr},
    {"sceMcRename", Stubs, Real, 0, &ps2_stubs::sceMcRename, nullptr},
    {"sceMcSeek", Stubs, Real, 0, &ps2_stubs::sceMcSeek, nullptr},
    {"sceMcSetFileInfo", Stubs, Real, 0, &ps2_stubs::sceMcSetFileInfo, nullptr},
    {"sceMcSync", Stubs, Real, 0, &ps2_stubs::sceMcSync, nullptr},
    {"sceMcUnformat", Stubs, Real, 0, &ps2_stubs::sceMcUnformat, nullptr},
    {"sceMcWrite", Stubs, Real, 0, &ps2_stubs::sceMcWrite, nullptr},
    {"mcGetFileSelectWindowCursol", Stubs, Real, 0, &ps2_stubs::mcGetFileSelectWindowCursol, nullptr},
    {"mcGetStringEnd", Stubs, Real, 0, &ps2_stubs::mcGetStringEnd, nullptr},
    {"mcMoveFileSelectWindowCursor", Stubs, Real, 0, &ps2_stubs::mcMoveFileSelectWindowCursor, nullptr},
    {"mcSelectFileInfoInit", Stubs, Real, 0, &ps2_stubs::mcSelectFileInfoInit, nullptr},
    {"mcSetFileSelectWindowCursol", Stubs, Real, 0, &ps2_stubs::mcSetFileSelectWindowCursol, nullptr},
    {"mcSetFileSelectWindowCursolInit", Stubs, Real, 0, &ps2_stubs::mcSetFileSelectWindowCursolInit, nullptr},
    {"sceCdGetError", Stubs, Real, 0, &ps2_stubs::sceCdGetError, nullptr},
    {"sceCdGetReadPos", Stubs, Real, 0, &ps2_stubs::sceCdGetReadPos, nullptr},
    {"sceCdGetToc", Stubs, Real, 0, &ps2_stubs::sceCdGetToc, nullptr},
    {"sceCdInit", Stubs, Real, 0, &ps2_stubs::sceCdInit, nullptr},
    {"sceCdIntToPos", Stubs, Real, 0, &ps2_stubs::sceCdIntToPos, nullptr},
    {"sceCdMmode", Stubs, Real, 0, &ps2_stubs::sceCdMmode, nullptr},
    {"sceCdPosToInt", Stubs, Real, 0, &ps2_stubs::sceCdPosToInt, nullptr},
    {"sceCdRead", Stubs, Real, 0, &ps2_stubs::sceCdRead, nullptr},
    {"sceCdReadChain", Stubs, Real, 0, &ps2_stubs::sceCdReadChain, nullptr},
    {"sceCdReadClock", Stubs, Real, 0, &ps2_stubs::sceCdReadClock, nullptr},
    {"sceCdStatus", Stubs, Real, 0, &ps2_stubs::sceCdStatus, nullptr},
    {"sceCdTrayReq", Stubs, Real, 0, &ps2_stubs::sceCdTrayReq, nullptr},
    {"sceCdSeek", Stubs, Real, 0, &ps2_stubs::sceCdSeek, nullptr},
    {"sceCdStInit", Stubs, Real, 0, &ps2_stubs::sceCdStInit, nullptr},
    {"sceCdStPause", Stubs, Real, 0, &ps2_stubs::sceCdStPause, nullptr},
    {"sceCdStRead", Stubs, Real, 0, &ps2_stubs::sceCdStRead, nullptr},
    {"sceCdStResume", Stubs, Real, 0, &ps2_stubs::sceCdStResume, nullptr},
    {"sceCdStSeek", Stubs, Real, 0, &ps2_stubs::sceCdStSeek, nullptr},
    {"sceCdStSeekF", Stubs, Real, 0, &ps2_stubs::sceCdStSeekF, nullptr},
    {"sceCdStStart", Stubs, Real, 0, &ps2_stubs::sceCdStStart, nullptr},
    {"sceCdStStat", Stubs, Real, 0, &ps2_stubs::sceCdStStat, nullptr},
    {"sceCdStStop", Stubs, Real, 0, &ps2_stubs::sceCdStStop, nullptr},
    {"sceCdSearchFile", Stubs, Real, 0, &ps2_stubs::sceCdSearchFile, nullptr},
    {"SifStopModule", Syscalls, Real, 0, &ps2_syscalls::SifStopModule, nullptr},
    {"SifLoadModule", Syscalls, Real, 0, &ps2_syscalls::SifLoadModule, nullptr},
    {"SifInitRpc", Syscalls, Real, 0, &ps2_syscalls::SifInitRpc, nullptr},
    {"SifBindRpc", Syscalls, Real, 0, &ps2_syscalls::SifBindRpc, nullptr},
    {"SifCallRpc", Syscalls, Real, 0, &ps2_syscalls::SifCallRpc, nullptr},
    {"SifRegisterRpc", Syscalls, Real, 0, &ps2_syscalls::SifRegisterRpc, nullptr},
    {"SifCheckStatRpc", Syscalls, Real, 0, &ps2_syscalls::SifCheckStatRpc, nullptr},
    {"SifSetRpcQueue", Syscalls, Real, 0, &ps2_syscalls::SifSetRpcQueue, nullptr},
    {"SifRemoveRpcQueue", Syscalls, Real, 0, &ps2_syscalls::SifRemoveRpcQueue, nullptr},
    {"SifRemoveRpc", Syscalls, Real, 0, &ps2_syscalls::SifRemoveRpc, nullptr},
    {"sceSifSendCmd", Both, Real, 0, &ps2_syscalls::sceSifSendCmd, nullptr},
    {"sceSifAddCmdHandler", Stubs, Real, 0, &ps2_stubs::sceSifAddCmdHandler, nullptr},
    {"sceSifAllocIopHeap", Stubs, Real, 0, &ps2_stubs::sceSifAllocIopHeap, nullptr},
    {"sceSifAllocSysMemory", Stubs, Real, 0, &ps2_stubs::sceSifAllocSysMemory, nullptr},
    {"sceSifExitCmd", Stubs, Real, 0, &ps2_stubs::sceSifExitCmd, nullptr},
    {"sceSifFreeIopHeap", Stubs, Real, 0, &ps2_stubs::sceSifFreeIopHeap, nullptr},
    {"sceSifFreeSysMemory", Stubs, Real, 0, &ps2_stubs::sceSifFreeSysMemory, nullptr},
    {"sceSifGetDataTable", Stubs, Real, 0, &ps2_stubs::sceSifGetDataTable, nullptr},
    {"sceSifGetOtherData", Stubs, Real, 0, &ps2_stubs::sceSifGetOtherData, nullptr},
    {"sceSifGetReg", Stubs, Real, 0, &ps2_stubs::sceSifGetReg, nullptr},
    {"sceSifGetSreg", Stubs, Real, 0, &ps2_stubs::sceSifGetSreg, nullptr},
    {"sceSifInitCmd", Stubs, Real, 0, &ps2_stubs::sceSifInitCmd, nullptr},
    {"sceSifRebootIop", Stubs, Real, 0, &ps2_stubs::sceSifRebootIop, nullptr},
    {"sceSifRemoveCmdHandler", Stubs, Real, 0, &ps2_stubs::sceSifRemoveCmdHandler, nullptr},
    {"sceSifResetIop", Stubs, Real, 0, &ps2_stubs::sceSifResetIop, nullptr},
    {"sceSifSetCmdBuffer", Stubs, Real, 0, &ps2_stubs::sceSifSetCmdBuffer, nullptr},
    {"sceSifSetDma", Stubs, Real, 0, &ps2_stubs::sceSifSetDma, nullptr},
    {"sceSifSetReg", Stubs, Real, 0, &ps2_stubs::sceSifSetReg, nullptr},
    {"sceSifSetSreg", Stubs, Real, 0, &ps2_stubs::sceSifSetSreg, nullptr},
    {"sceSifSetSysCmdBuffer", Stubs, Real, 0, &ps2_stubs::sceSifSetSysCmdBuffer, nullptr},
    {"sceDmaGetChan", Stubs, Real, 0, &ps2_stubs::sceDmaGetChan, nullptr},
    {"sceDmaGetEnv", Stubs, Real, 0, &ps2_stubs::sceDmaGetEnv, nullptr},
    {"sceDmaPutEnv", Stubs, Real, 0, &ps2_stubs::sceDmaPutEnv, nullptr},
    {"sceDmaPutStallAddr", Stubs, Real, 0, &ps2_stubs::sceDmaPutStallAddr, nullptr},
    {"sceDmaReset", Stubs, Real, 0, &ps2_stubs::sceDmaReset, nullptr},
    {"sceDmaSend", Stubs, Real, 0, &ps2_stubs::sceDmaSend, nullptr},
    {"sceDmaSendI", Stubs, Real, 0, &ps2_stubs::sceDmaSendI, nullptr},
    {"sceDmaSendM", Stubs, Real, 0, &ps2_stubs::sceDmaSendM, nullptr},
    {"sceDmaSendN", Stubs, Real, 0, &ps2_stubs::sceDmaSendN, nullptr},
    {"sceDmaSync", Stubs, Real, 0, &ps2_stubs::sceDmaSync, nullptr},
    {"sceDmaSyncN", Stubs, Real, 0, &ps2_stubs::sceDmaSyncN, nullptr},
    {"sceGifPkAddGsAD", Stubs, Real, 0, &ps2_stubs::sceGifPkAddGsAD, nullptr},
    {"sceGifPkAddGsData", Stubs, Real, 0, &ps2_stubs::sceGifPkAddGsData, nullptr},
    {"sceGifPkCloseGifTag", Stubs, Real, 0, &ps2_stubs::sceGifPkCloseGifTag, nullptr},
    {"sceGifPkCnt", Stubs, Real, 0, &ps2_stubs::sceGifPkCnt, nullptr},
    {"sceGifPkEnd", Stubs, Real, 0, &ps2_stubs::sceGifPkEnd, nullptr},
    {"sceGifPkInit", Stubs, Real, 0, &ps2_stubs::sceGifPkInit, nullptr},
    {"sceGifPkOpenGifTag", Stubs, Real, 0, &ps2_stubs::sceGifPkOpenGifTag, nullptr},
    {"sceGifPkRef", Stubs, Real, 0, &ps2_stubs::sceGifPkRef, nullptr},
    {"sceGifPkRefLoadImage", Stubs, Real, 0, &ps2_stubs::sceGifPkRefLoadImage, nullptr},
    {"sceGifPkReset", Stubs, Real, 0, &ps2_stubs::sceGifPkReset, nullptr},
    {"sceGifPkReserve", Stubs, Real, 0, &ps2_stubs::sceGifPkReserve, nullptr},
    {"sceGifPkTerminate", Stubs, Real, 0, &ps2_stubs::sceGifPkTerminate, nullptr},
    {"sceGsExecLoadImage", Stubs, Real, 0, &ps2_stubs::sceGsExecLoadImage, nullptr},
    {"sceGsExecStoreImage", Stubs, Real, 0, &ps2_stubs::sceGsExecStoreImage, nullptr},
    {"sceGsGetGParam", Stubs, Real, 0, &ps2_stubs::sceGsGetGParam, nullptr},
    {"sceGsPutDispEnv", Stubs, Real, 0, &ps2_stubs::sceGsPutDispEnv, nullptr},
    {"sceGsPutDrawEnv", Stubs, Real, 0, &ps2_stubs::sceGsPutDrawEnv, nullptr},
    {"sceGsResetGraph", Stubs, Real, 0, &ps2_stubs::sceGsResetGraph, nullptr},
    {"sceGsSetDefDBuffDc", Stubs, Real, 0, &ps2_stubs::sceGsSetDefDBuffDc, nullptr},
    {"sceGsSetDefDBuff", Stubs, Real, 0, &ps2_stubs::sceGsSetDefDBuff, nullptr},
    {"sceGsSetDefDispEnv", Stubs, Real, 0, &ps2_stubs::sceGsSetDefDispEnv, nullptr},
    {"sceGsSetDefDrawEnv", Stubs, Real, 0, &ps2_stubs::sceGsSetDefDrawEnv, nullptr},
    {"sceGsSetDefDrawEnv2", Stubs, Real, 0, &ps2_stubs::sceGsSetDefDrawEnv2, nullptr},
    {"sceGsSetDefLoadImage", Stubs, Real, 0, &ps2_stubs::sceGsSetDefLoadImage, nullptr},
    {"sceGsSwapDBuffDc", Stubs, Real, 0, &ps2_stubs::sceGsSwapDBuffDc, nullptr},
    {"sceGsSwapDBuff", Stubs, Real, 0, &ps2_stubs::sceGsSwapDBuff, nullptr},
    {"sceGsSyncPath", Stubs, Real, 0, &ps2_stubs::sceGsSyncPath, nullptr},
    {"sceGsSyncV", Stubs, Real, 0, &ps2_stubs::sceGsSyncV, nullptr},
    {"sceGsSyncVCallback", Stubs, Real, 0, &ps2_stubs::sceGsSyncVCallback, nullptr},
    {"sceGszbufaddr", Stubs, Real, 0, &ps2_stubs::sceGszbufaddr, nullptr},
    {"sceVif1PkAddGsAD", Stubs, Real, 0, &ps2_stubs::sceVif1PkAddGsAD, nullptr},
    {"sceVif1PkAlign", Stubs, Real, 0, &ps2_stubs::sceVif1PkAlign, nullptr},
    {"sceVif1PkCall", Stubs, Real, 0, &ps2_stubs::sceVif1PkCall, nullptr},
    {"sceVif1PkCloseDirectCode", Stubs, Real, 0, &ps2_stubs::sceVif1PkCloseDirectCode, nullptr},
    {"sceVif1PkCloseGifTag", Stubs, Real, 0, &ps2_stubs::sceVif1PkCloseGifTag, nullptr},
    {"sceVif1PkCnt", Stubs, Real, 0, &ps2_stubs::sceVif1PkCnt, nullptr},
    {"sceVif1PkEnd", Stubs, Real, 0, &ps2_stubs::sceVif1PkEnd, nullptr},
    {"sceVif1PkInit", Stubs, Real, 0, &ps2_stubs::sceVif1PkInit, nullptr},
    {"sceVif1PkOpenDirectCode", Stubs, Real, 0, &ps2_stubs::sceVif1PkOpenDirectCode, nullptr},
    {"sceVif1PkOpenGifTag", Stubs, Real, 0, &ps2_stubs::sceVif1PkOpenGifTag, nullptr},
    {"sceVif1PkReset", Stubs, Real, 0, &ps2_stubs::sceVif1PkReset, nullptr},
    {"sceVif1PkReserve", Stubs, Real, 0, &ps2_stubs::sceVif1PkReserve, nullptr},
    {"sceVif1PkTerminate", Stubs, Real, 0, &ps2_stubs::sceVif1PkTerminate, nullptr},
    {"sceVu0ecossin", Stubs, Real, 0, &ps2_stubs::sceVu0ecossin, nullptr},
    {"sceVu0AddVector", Stubs, Real, 0, &ps2_stubs::sceVu0AddVector, nullptr},
    {"sceVu0ApplyMatrix", Stubs, Real, 0, &ps2_stubs::sceVu0ApplyMatrix, nullptr},
    {"sceVu0CameraMatrix", Stubs, Real, 0, &ps2_stubs::sceVu0CameraMatrix, nullptr},
    {"sceVu0ClampVector", Stubs, Real, 0, &ps2_stubs::sceVu0ClampVector, nullptr},
    {"sceVu0ClipAll", Stubs, Real, 0, &ps2_stubs::sceVu0ClipAll, nullptr},
    {"sceVu0ClipScreen", Stubs, Real, 0, &ps2_stubs::sceVu0ClipScreen, nullptr},
    {"sceVu0ClipScreen3", Stubs, Real, 0, &ps2_stubs::sceVu0ClipScreen3, nullptr},
    {"sceVu0CopyMatrix", Stubs, Real, 0, &ps2_stubs::sceVu0CopyMatrix, nullptr},
    {"sceVu0CopyVector", Stubs, Real, 0, &ps2_stubs::sceVu0CopyVector, nullptr},
    {"sceVu0CopyVectorXYZ", Stubs, Real, 0, &ps2_stubs::sceVu0CopyVectorXYZ, nullptr},
    {"sceVu0DivVector", Stubs, Real, 0, &ps2_stubs::sceVu0DivVector, nullptr},
    {"sceVu0DivVectorXYZ", Stubs, Real, 0, &ps2_stubs::sceVu0DivVectorXYZ, nullptr},
    {"sceVu0DropShadowMatrix", Stubs, Real, 0, &ps2_stubs::sceVu0DropShadowMatrix, nullptr},
    {"sceVu0FTOI0Vector", Stubs, Real, 0, &ps2_stubs::sceVu0FTOI0Vector, nullptr},
    {"sceVu0FTOI4Vector", Stubs, Real, 0, &ps2_stubs::sceVu0FTOI4Vector, nullptr},
    {"sceVu0ITOF0Vector", Stubs, Real, 0, &ps2_stubs::sceVu0ITOF0Vector, nullptr},
    {"sceVu0ITOF12Vector", Stubs, Real, 0, &ps2_stubs::sceVu0ITOF12Vector, nullptr},
    {"sceVu0ITOF4Vector", Stubs, Real, 0, &ps2_stubs::sceVu0ITOF4Vector, nullptr},
    {"sceVu0InnerProduct", Stubs, Real, 0, &ps2_stubs::sceVu0InnerProduct, nullptr},
    {"sceVu0InterVector", Stubs, Real, 0, &ps2_stubs::sceVu0InterVector, nullptr},
    {"sceVu0InterVectorXYZ", Stubs, Real, 0, &ps2_stubs::sceVu0InterVectorXYZ, nullptr},
    {"sceVu0InversMatrix", Stubs, Real, 0, &ps2_stubs::sceVu0InversMatrix, nullptr},
    {"sceVu0LightColorMatrix", Stubs, Real, 0, &ps2_stubs::sceVu0LightColorMatrix, nullptr},
    {"sceVu0MulMatrix", Stubs, Real, 0, &ps2_stubs::sceVu0MulMatrix, nullptr},
    {"sceVu0MulVector", Stubs, Real, 0, &ps2_stubs::sceVu0MulVector, nullptr},
    {"sceVu0NormalLightMatrix", Stubs, Real, 0, &ps2_stubs::sceVu0NormalLightMatrix, nullptr},
    {"sceVu0Normalize", Stubs, Real, 0, &ps2_stubs::sceVu0Normalize, nullptr},
    {"sceVu0OuterProduct", Stubs, Real, 0, &ps2_stubs::sceVu0OuterProduct, nullptr},
    {"sceVu0RotMatrix", Stubs, Real, 0, &ps2_stubs::sceVu0RotMatrix, nullptr},
    {"sceVu0RotMatrixX", Stubs, Real, 0, &ps2_stubs::sceVu0RotMatrixX, nullptr},
    {"sceVu0RotMatrixY", Stubs, Real, 0, &ps2_stubs::sceVu0RotMatrixY, nullptr},
    {"sceVu0RotMatrixZ", Stubs, Real, 0, &ps2_stubs::sceVu0RotMatrixZ, nullptr},
    {"sceVu0RotTransPers", Stubs, Real, 0, &ps2_stubs::sceVu0RotTransPers, nullptr},
    {"sceVu0RotTransPersN", Stubs, Real, 0, &ps2_stubs::sceVu0RotTransPersN, nullptr},
    {"sceVu0ScaleVector", Stubs, Real, 0, &ps2_stubs::sceVu0ScaleVector, nullptr},
    {"sceVu0ScaleVectorXYZ", Stubs, Real, 0, &ps2_stubs::sceVu0ScaleVectorXYZ, nullptr},
    {"sceVu0SubVector", Stubs, Real, 0, &ps2_stubs::sceVu0SubVector, nullptr},
    {"sceVu0TransMatrix", Stubs, Real, 0, &ps2_stubs::sceVu0TransMatrix, nullptr},
    {"sceVu0TransposeMatrix", Stubs, Real, 0, &ps2_stubs::sceVu0TransposeMatrix, nullptr},
    {"sceVu0UnitMatrix", Stubs, Real, 0, &ps2_stubs::sceVu0UnitMatrix, nullptr},
    {"sceVu0ViewScreenMatrix", Stubs, Real, 0, &ps2_stubs::sceVu0ViewScreenMatrix, nullptr},
    {"sceSdRemote", Stubs, Real, 0, &ps2_stubs::sceSdRemote, nullptr},
    {"sceSdRemoteInit", Stubs, Real, 0, &ps2_stubs::sceSdRemoteInit, nullptr},
    {"sceIpuInit", Stubs, Real, 0, &ps2_stubs::sceIpuInit, nullptr},
    {"sceMpegAddBs", Stubs, Real, 0, &ps2_stubs::sceMpegAddBs, nullptr},
    {"sceMpegAddCallback", Stubs, Real, 0, &ps2_stubs::sceMpegAddCallback, nullptr},
    {"sceMpegAddStrCallback", Stubs, Real, 0, &ps2_stubs::sceMpegAddStrCallback, nullptr},
    {"sceMpegClearRefBuff", Stubs, Real, 0, &ps2_stubs::sceMpegClearRefBuff, nullptr},
    {"sceMpegCreate", Stubs, Real, 0, &ps2_stubs::sceMpegCreate, nullptr},
    {"sceMpegDelete", Stubs, Real, 0, &ps2_stubs::sceMpegDelete, nullptr},
    {"sceMpegDemuxPss", Stubs, Real, 0, &ps2_stubs::sceMpegDemuxPss, nullptr},
    {"sceMpegDemuxPssRing", Stubs, Real, 0, &ps2_stubs::sceMpegDemuxPssRing, nullptr},
    {"sceMpegDispHeight", Stubs, Real, 0, &ps2_stubs::sceMpegDispHeight, nullptr},
    {"sceMpegDispWidth", Stubs, Real, 0, &ps2_stubs::sceMpegDispWidth, nullptr},
    {"sceMpegFlush", Stubs, Real, 0, &ps2_stubs::sceMpegFlush, nullptr},
    {"sceMpegGetDecodeMode", Stubs, Real, 0, &ps2_stubs::sceMpegGetDecodeMode, nullptr},
    {"sceMpegGetPicture", Stubs, Real, 0, &ps2_stubs::sceMpegGetPicture, nullptr},
    {"sceMpegInit", Stubs, Real, 0, &ps2_stubs::sceMpegInit, nullptr},
    {"sceMpegIsEnd", Stubs, Real, 0, &ps2_stubs::sceMpegIsEnd, nullptr},
    {"sceMpegIsRefBuffEmpty", Stubs, Real, 0, &ps2_stubs::sceMpegIsRefBuffEmpty, nullptr},
    {"sceMpegReset", Stubs, Real, 0, &ps2_stubs::sceMpegReset, nullptr},
    {"sceMpegSetDecodeMode", Stubs, Real, 0, &ps2_stubs::sceMpegSetDecodeMode, nullptr},
    {"sceMpegSetImageBuff", Stubs, Real, 0, &ps2_stubs::sceMpegSetImageBuff, nullptr},
    {"scePadEnd", Stubs, Real, 0, &ps2_stubs::scePadEnd, nullptr},
    {"scePadEnterPressMode", Stubs, Real, 0, &ps2_stubs::scePadEnterPressMode, nullptr},
    {"scePadExitPressMode", Stubs, Real, 0, &ps2_stubs::scePadExitPressMode, nullptr},
    {"scePadGetButtonMask", Stubs, Real, 0, &ps2_stubs::scePadGetButtonMask, nullptr},
    {"scePadGetDmaStr", Stubs, Real, 0, &ps2_stubs::scePadGetDmaStr, nullptr},
    {"scePadGetFrameCount", Stubs, Real, 0, &ps2_stubs::scePadGetFrameCount, nullptr},
    {"scePadGetReqState", Stubs, Real, 0, &ps2_stubs::scePadGetReqState, nullptr},
    {"scePadGetState", Stubs, Real, 0, &ps2_stubs::scePadGetState, nullptr},
    {"scePadInfoAct", Stubs, Real, 0, &ps2_stubs::scePadInfoAct, nullptr},
    {"scePadInfoMode", Stubs, Real, 0, &ps2_stubs::scePadInfoMode, nullptr},
    {"scePadInfoPressMode", Stubs, Real, 0, &ps2_stubs::scePadInfoPressMode, nullptr},
    {"scePadInit", Stubs, Real, 0, &ps2_stubs::scePadInit, nullptr},
    {"scePadInit2", Stubs, Real, 0, &ps2_stubs::scePadInit2, nullptr},
    {"scePadPortClose", Stubs, Real, 0, &ps2_stubs::scePadPortClose, nullptr},
    {"scePadPortOpen", Stubs, Real, 0, &ps2_stubs::scePadPortOpen, nullptr},
    {"scePadRead", Stubs, Real, 0, &ps2_stubs::scePadRead, nullptr},
    {"scePadReqIntToStr", Stubs, Real, 0, &ps2_stubs::scePadReqIntToStr, nullptr},
    {"scePadSetButtonInfo", Stubs, Real, 0, &ps2_stubs::scePadSetButtonInfo, nullptr},
    {"scePadSetMainMode", Stubs, Real, 0, &ps2_stubs::scePadSetMainMode, nullptr},
    {"scePadSetReqState", Stubs, Real, 0, &ps2_stubs::scePadSetReqState, nullptr},
    {"scePadStateIntToStr", Stubs, Real, 0, &ps2_stubs::scePadStateIntToStr, nullptr},
};
// clang-format on

std::map<std::string, int> namesOf(std::span<const HandlerNameEntry> table) {
    // Maps each name to how often the table lists it. Counting, instead of collecting a set, is
    // what lets the caller tell a name listed twice from one listed once.
    std::map<std::string, int> names;
    for (const HandlerNameEntry& entry : table) {
        // A null handler is reported with its name and the walk goes on, so one run shows all the
        // null entries. It has to be an EXPECT: the ASSERT macros return without a value, which
        // does not compile in a function that returns a map.
        EXPECT_NE(entry.handler, nullptr) << entry.name;
        // operator[] creates a missing count as 0, so the first sighting of a name gives 1 and a
        // repeat gives 2. The key is an owned string, which gives the result the same type as the
        // maps the test builds from kExpected.
        ++names[std::string(entry.name)];
    }
    // The map is ordered by name, so the position of an entry in the handler table has no
    // influence on the comparison. Reordering a table does not fail the test.
    return names;
}

// Compares the names in both directions: it builds the expected name counts of each table from
// kExpected and requires the real tables to give equal maps. A name missing from a table, one
// added to it without a row here, and one listed an unexpected number of times all fail. Handlers
// are not compared here beyond the null check in namesOf; ResolvesEveryNameToItsHandlerOfItsKind
// does that.
TEST(HandlerNameTables, HoldExactlyTheirNames) {
    // Each map holds name to expected number of entries, the same shape namesOf returns, so the
    // two can be compared with a plain equality.
    std::map<std::string, int> syscalls;
    std::map<std::string, int> stubs;
    // One pass feeds both maps. The counts are assigned, not added up, so a row repeated in
    // kExpected would not show in them; the size checks below are what catch that.
    for (const ExpectedName& expected : kExpected) {
        // Testing for "not Stubs" admits Syscalls and Both rows with one condition, and the next
        // line does the mirror image. A Both row such as sceSifLoadElf thus passes both conditions
        // and lands in both maps, while FlushCache passes only this one.
        if (expected.table != Stubs) syscalls[expected.name] = 1;
        if (expected.table != Syscalls) stubs[expected.name] = 1;
    }
    // The ps2_stubs table must list this name twice. The key is already present from its Both row,
    // so this raises its count without adding a name: the map keeps 542 names while the table must
    // have 543 entries. It has to come after the loop, which would otherwise set the count back to
    // 1.
    stubs["sceSifLoadElfPart"] = 2;

    // The three sizes hold each other in check. 116 names are only in the syscall table, 537 only
    // in the stub table and 5 in both: 116 + 537 + 5 = 658 rows, 116 + 5 = 121 syscall names and
    // 537 + 5 = 542 stub names. Adding a Syscalls or Stubs row raises this number and one of the
    // other two; adding a Both row raises all three.
    EXPECT_EQ(std::size(kExpected), 658u);
    // Counts distinct names, unlike the row count above. If a syscall row were pasted over another
    // one, kExpected would still have 658 rows, but this map would come out one name short.
    EXPECT_EQ(syscalls.size(), 121u);
    // This is the number of distinct names, so the doubled sceSifLoadElfPart counts once here
    // although its expected count is 2.
    EXPECT_EQ(stubs.size(), 542u);
    // Map equality covers names and counts together. A failure prints both maps, and the name that
    // differs is the one to look for in the table or in kExpected.
    EXPECT_EQ(namesOf(ps2_syscalls::kHandlerNames), syscalls);
    // This is the comparison the count of 2 for sceSifLoadElfPart is meant for: dropping either of
    // its two entries from the stub table makes namesOf return 1 for it and fails here.
    EXPECT_EQ(namesOf(ps2_stubs::kHandlerNames), stubs);
}

// Registers filled with distinct values, upper halves included; a0-a3 and
// t0-t3 are 0, so that forwarded calls take their refusal paths.
R5900Context patternedContext() {
    // Starting from fresh() gives the fields not set below a defined starting value, which matters
    // because sameRegisters later compares the whole context and not only the registers filled
    // here.
    R5900Context ctx = R5900Context::fresh();
    // Starts at 1 because register 0 is the hardwired zero of the MIPS architecture; its slot
    // stays as fresh() left it.
    for (int reg = 1; reg < 32; ++reg) {
        // Gives the low 64 bits a different value in each register, so a write to the wrong one
        // shows. Register 2, v0, becomes 0x2222222200000200. From register 16 on the product no
        // longer fits in 64 bits and wraps, as unsigned arithmetic may: register 16 gets
        // 0x1111111000001000. The values stay distinct all the same, since the low word is 0x100
        // times the register number.
        ctx.gpr[reg].u64[0] = 0x1111111100000000ull * static_cast<uint64_t>(reg) + 0x100u * reg;
        // The upper 64 bits are filled as well because the registers are 128 bits wide. For v0
        // this gives 0xA5A5A5A500000002, so a handler that sets only the low half of v0 leaves a
        // value the check for a zero upper half rejects.
        ctx.gpr[reg].u64[1] = 0xA5A5A5A500000000ull + static_cast<uint64_t>(reg);
    }
    // Must follow the fill loop, which would overwrite the zeros. Both 64-bit halves are cleared,
    // and the Argument case relies on that: it replaces only the low halves of a0 and a1. v0 is
    // outside the range and keeps its pattern, so a handler that returns 0 has to write it to
    // pass.
    for (int reg = kRegA0; reg <= kRegT3; ++reg) ctx.gpr[reg] = GuestReg128{};
    // Differs from the low word of ra set below, so the two permitted results for pc can be told
    // apart: 0x00123450 when a handler leaves pc alone, 0x00345678 when it returns to ra.
    ctx.pc = 0x00123450;
    // Replaces the low half of the pattern the loop gave ra; the upper half keeps its 0xA5A5A5A5
    // filler. The upper word is all ones while pc is compared as a 32-bit value, so a handler that
    // returns to ra has to end at 0x00345678, the low word alone.
    ctx.gpr[kRegRa].u64[0] = 0xFFFFFFFF00345678ull;
    // Returned by value. The tests keep it as a const start state, and callHandler copies it for
    // each call, so the calls begin with identical registers.
    return ctx;
}

// What a call did: the exception's text, or the registers it left.
struct Outcome {
    // Tells an exception from a normal return. The message cannot do that alone, since an
    // exception may carry an empty text.
    bool threw = false;
    // Stays empty when the handler returned, so comparing the messages of two returning calls
    // succeeds without a special case.
    std::string message;
    // After a throw it holds whatever the handler had written up to that point, not a copy
    // restored to the start. The Reports case depends on this to see that nothing was written
    // before the throw.
    R5900Context ctx;
};

// Runs one handler on a private copy of the registers and turns the ways it can end, a return or a
// thrown exception, into a value that can be compared. Only the registers start afresh: guest
// memory and the runtime belong to the harness and are not reset here, so what one handler changes
// in them is there for the next call with the same guest.
Outcome callHandler(vektest::GuestHarness& guest, GuestFunction handler, const R5900Context& start) {
    Outcome outcome;
    // The handler gets a pointer to this copy and not to start, which is why a caller can pass the
    // same start to a series of calls and still compare against it afterwards.
    outcome.ctx = start;
    // Holds back what the handler writes to stderr so that hundreds of calls do not flood the test
    // log. The text is discarded, so a difference in printed output is not part of an Outcome.
    testing::internal::CaptureStderr();
    try {
        // Passes the three things a guest handler takes: the RDRAM base, the registers and the
        // runtime. There is no return value; the result of a guest call is read from the context,
        // v0 in the first place.
        handler(guest.rdram(), &outcome.ctx, &guest.runtime());
    } catch (const std::exception& error) {
        outcome.threw = true;
        // The text is copied into the outcome because the exception object, and with it the buffer
        // behind what(), is gone once the catch block ends.
        outcome.message = error.what();
    } catch (...) {
        outcome.threw = true;
        // A fixed text stands in for exceptions that have no what(). A Reports row that threw such
        // a value would still fail, because this text does not match the expected message, while
        // two handlers that both throw one compare as equal in the Forward check.
        outcome.message = "(not a std::exception)";
    }
    // Must run on each path out of the call. GoogleTest allows one stderr capture at a time and
    // aborts when a second begins before the first is collected, so an exception that escaped the
    // catch clauses, or an early return placed above this line, would break the next call.
    testing::internal::GetCapturedStderr();
    return outcome;
}

// Compares raw bytes, so pc and the remaining fields of the context take part along with the
// general registers, and a field added to R5900Context joins the check without an edit here. This
// only works while the context is plain data: a member that owns memory would be compared by its
// address and not by its contents.
bool sameRegisters(const R5900Context& a, const R5900Context& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The three handlers expected to jump back to the caller by setting pc to ra; the other handlers
// given to expectOnlyV0AndPcChanged must leave pc as it was. There is one per kind that uses that
// check: ret0 is a Zero row, ret1 a Constant row and reta0 an Argument row. Taking a string_view
// makes the comparisons go by content and not by pointer.
bool returnsToRa(std::string_view name) { return name == "ret0" || name == "ret1" || name == "reta0"; }

// The shared check of the Zero, Constant and Argument kinds. It first tests v0 and pc against what
// the row allows, then puts their starting values back and requires the contexts to be identical,
// which covers the other fields without naming them. The after context is taken by value because
// it is edited on the way. The before context must be the one the handler was really started with.
void expectOnlyV0AndPcChanged(const ExpectedName& expected, const R5900Context& before, R5900Context after,
                              uint64_t v0) {
    // All 64 low bits are compared, so a 32-bit result has to arrive sign-extended: for -1 the
    // expected value is 0xFFFFFFFFFFFFFFFF.
    EXPECT_EQ(after.gpr[kRegV0].u64[0], v0) << expected.name;
    // The upper half of v0 starts as 0xA5A5A5A500000002, so a zero here means the handler cleared
    // it and did not merely leave it alone.
    EXPECT_EQ(after.gpr[kRegV0].u64[1], 0u) << expected.name;
    // Both choices come from the starting state, not from the state after the call, so a handler
    // that altered ra could not shift the expectation. With the patterned context ret0 must end at
    // 0x00345678 and getpid must stay at 0x00123450.
    const uint32_t pc = returnsToRa(expected.name) ? before.u32(kRegRa) : before.pc;
    EXPECT_EQ(after.pc, pc) << expected.name;
    // Undoes the two permitted changes so that the comparison below sees only the forbidden ones.
    // This has to come after the checks above, which need the values the handler left.
    after.gpr[kRegV0] = before.gpr[kRegV0];
    after.pc = before.pc;
    // The comparison covers the whole context at once, so a failure gives the handler's name but
    // not the register. To find that, compare the two contexts field by field in a debugger.
    EXPECT_TRUE(sameRegisters(before, after)) << expected.name << " changed a register besides v0 and pc";
}

// Walks kExpected and for each row checks two things: that the lookup by name returns exactly the
// row's handler, and that calling this handler does what the row's kind promises. The harness and
// the starting registers are made once and shared by the whole walk, so rows run in table order
// against guest memory and a runtime that earlier rows have already used.
TEST(HandlerResolver, ResolvesEveryNameToItsHandlerOfItsKind) {
    vektest::GuestHarness guest;
    // Const and shared by all rows. The Argument case needs other values in a0 and a1 and
    // therefore makes its own copy.
    const R5900Context start = patternedContext();
    for (const ExpectedName& expected : kExpected) {
        // Adds the row's name to failures reported in this iteration, including the checks below
        // that have no message of their own, such as those of the Nothing and Forward cases.
        SCOPED_TRACE(expected.name);
        // The lookup takes only the name, with no word on which table to search. For the five
        // names in both tables the answer must be the ps2_syscalls function, and their rows put
        // that one in the handler field.
        const std::optional<GuestFunction> resolved = game_overrides::resolveStubHandler(expected.name);
        // Fatal on purpose: the lines below dereference the optional, which is undefined when it
        // is empty. A failure ends the whole test, so the rows after an unresolved name are not
        // checked in that run.
        ASSERT_TRUE(resolved.has_value());
        // Not fatal, so the kind check below still runs on a wrongly bound name, and it runs on
        // the function that was resolved, not on the one in the row.
        EXPECT_EQ(*resolved, expected.handler);

        // There is no default case. A Kind added to the enum without a case here would get the
        // lookup checks above and nothing more.
        switch (expected.kind) {
        // The handler must store a 0 and not just leave v0 alone: v0 starts as 0x2222222200000200,
        // so a handler with an empty body fails here and belongs to the Nothing kind.
        case Zero: {
            const Outcome outcome = callHandler(guest, *resolved, start);
            // Fatal because the registers of a call that was cut short say nothing about its
            // result. The exception's text goes into the failure message, since the outcome is the
            // only place that kept it.
            ASSERT_FALSE(outcome.threw) << outcome.message;
            // Passes the literal 0 and not the row's value, so the value field of a Zero row has
            // no effect.
            expectOnlyV0AndPcChanged(expected, start, outcome.ctx, 0);
            break;
        }
        // Same check as Zero with the row's own number. GetMemorySize, for example, must leave
        // 0x2000000 in v0, which is 32 MB.
        case Constant: {
            const Outcome outcome = callHandler(guest, *resolved, start);
            ASSERT_FALSE(outcome.threw) << outcome.message;
            // The conversion to unsigned wraps negative values to their 64-bit two's complement
            // form. For the -1 of sceSifDmaStat this asks for 64 set bits in v0, which is how a
            // negative 32-bit result looks in a 64-bit register.
            expectOnlyV0AndPcChanged(expected, start, outcome.ctx, static_cast<uint64_t>(expected.value));
            break;
        }
        // The handler must return one of its arguments as a signed 32-bit word. The arguments are
        // zero in the shared start context, where a handler that simply returned 0 would pass, so
        // this case sets its own values first.
        case Argument: {
            R5900Context arguments = start;  // negative words, which the answer sign-extends
            // The lowest negative word, already sign-extended in the register. A handler that
            // returns a0 must give 0xFFFFFFFF80000000; one that zero-extends the low word would
            // give 0x0000000080000000 and fail.
            arguments.gpr[kRegA0].u64[0] = 0xFFFFFFFF80000000ull;
            // The low word is -16, but the upper word is zero. A handler that returns a1 must
            // therefore answer 0xFFFFFFFFFFFFFFF0, which copying the 64-bit register as it stands
            // would not give. The two arguments also differ, so a handler that returns the wrong
            // one is caught.
            arguments.gpr[kRegA1].u64[0] = 0x00000000FFFFFFF0ull;
            // Started from the changed copy, and the comparison two steps down uses that same
            // copy. Passing start there would report a0 and a1 as changed although the handler
            // never touched them.
            const Outcome outcome = callHandler(guest, *resolved, arguments);
            ASSERT_FALSE(outcome.threw) << outcome.message;
            // Here the row's value is the index of the register the handler must return. Reading
            // it as a signed word and widening to 64 bits performs the sign extension: for a0 that
            // is -2147483648, for a1 it is -16.
            const int64_t argument = arguments.s32(static_cast<int>(expected.value));
            expectOnlyV0AndPcChanged(expected, arguments, outcome.ctx, static_cast<uint64_t>(argument));
            break;
        }
        // Stricter than the kinds above: v0 and pc have to keep their patterns too. Deci2Call and
        // the two malloc lock handlers are the rows of this kind, so the caller finds in v0
        // whatever was there before the call.
        case Nothing: {
            const Outcome outcome = callHandler(guest, *resolved, start);
            ASSERT_FALSE(outcome.threw) << outcome.message;
            EXPECT_TRUE(sameRegisters(start, outcome.ctx));
            break;
        }
        // Handlers that throw when called, with a message that ends in their own name. The name in
        // the text is what ties a stray call in a running game to its stub, so it is compared in
        // full.
        case Reports: {
            const Outcome outcome = callHandler(guest, *resolved, start);
            // Not fatal, unlike the checks of the kinds above: if the handler returns, the message
            // comparison still runs and fails as well, as the message is then empty.
            EXPECT_TRUE(outcome.threw);
            // For sceCdRI the whole text must be "Unimplemented PS2 stub called: sceCdRI". The
            // row's name supplies the ending, so a handler that reports the name of a neighbour
            // fails here even though it throws.
            EXPECT_EQ(outcome.message, std::string("Unimplemented PS2 stub called: ") + expected.name);
            // The context kept in the outcome is the one the handler was working on, so this shows
            // that it threw before changing a register.
            EXPECT_TRUE(sameRegisters(start, outcome.ctx));
            break;
        }
        // Runs the handler and the function it should pass on to from the same registers and
        // requires the same ending. The argument registers are zero for both. The two calls share
        // the guest, so the second sees what the first did to memory and the runtime, and a target
        // whose answer depends on such a change would not give equal outcomes here.
        case Forward: {
            // The forwarding handler has to be a function of its own. If the name were bound
            // directly to the target, the comparison below would set a function against itself and
            // show nothing about forwarding.
            EXPECT_NE(*resolved, expected.forwardTarget);
            const Outcome forwarded = callHandler(guest, *resolved, start);
            const Outcome direct = callHandler(guest, expected.forwardTarget, start);
            // Both have to end the same way, by returning or by throwing. When both throw, the
            // text compared on the next line is the remaining evidence that they took the same
            // path.
            EXPECT_EQ(forwarded.threw, direct.threw);
            EXPECT_EQ(forwarded.message, direct.message);
            // Registers are compared only when both calls returned. If one of them threw, the
            // check of the flags above has already failed; if both threw, the message stands for
            // the result.
            if (!forwarded.threw && !direct.threw) {
                // Equality of the whole context means that the wrapper adds nothing of its own: it
                // may not change pc, or leave another register different, compared with a direct
                // call of the target.
                EXPECT_TRUE(sameRegisters(forwarded.ctx, direct.ctx));
            }
            break;
        }
        // For handlers with real behaviour only the binding is checked here. They are not called,
        // since rows such as ExitThread, SleepThread or exit have effects that a walk over the
        // table with zero arguments cannot judge.
        case Real:
            break;
        }
    }
}

// The ps2_stubs entries of the names of both tables keep handlers of their
// own, which the lookup by name never returns.
TEST(HandlerResolver, StubTwinsOfSyscallNamesRunTheSyscallHandlers) {
    // A guest of its own, so nothing the long walk over kExpected did to memory or the runtime
    // carries over into this test.
    vektest::GuestHarness guest;
    // The same zero arguments as in the Forward check, so a twin is compared with its syscall
    // handler on the path taken for empty arguments.
    const R5900Context start = patternedContext();
    // The first pair names SifLoadModule directly, while the other three name the ps2_syscalls
    // function with the twin's own name. The syscall sceSifLoadModule is itself a Forward row
    // whose target is SifLoadModule, so the pair compares with the end of that chain. The fifth
    // shared name, sceSifSendCmd, has no pair here and is checked by address further down.
    const std::pair<GuestFunction, GuestFunction> twins[] = {
        {&ps2_stubs::sceSifLoadModule, &ps2_syscalls::SifLoadModule},
        {&ps2_stubs::sceSifLoadElf, &ps2_syscalls::sceSifLoadElf},
        {&ps2_stubs::sceSifLoadElfPart, &ps2_syscalls::sceSifLoadElfPart},
        {&ps2_stubs::sceSifLoadModuleBuffer, &ps2_syscalls::sceSifLoadModuleBuffer},
    };
    // The same comparison as the Forward case, but started from function pointers and not from
    // names, because the lookup by name cannot reach these twins.
    for (const auto& [twin, syscall] : twins) {
        // Both calls copy the same start, so a difference in the registers afterwards comes from
        // the handlers or from the guest state the first call left behind.
        const Outcome viaTwin = callHandler(guest, twin, start);
        const Outcome direct = callHandler(guest, syscall, start);
        // These checks carry neither a name nor a trace, so a failure does not say which pair it
        // was; the order of the pairs above is the guide when looking for it.
        EXPECT_EQ(viaTwin.threw, direct.threw);
        EXPECT_EQ(viaTwin.message, direct.message);
        // As in the Forward case, a context left by a throw is not compared; the flag and the text
        // have already been checked.
        if (!viaTwin.threw && !direct.threw) {
            EXPECT_TRUE(sameRegisters(viaTwin.ctx, direct.ctx));
        }
    }
    // The table is walked directly because resolveStubHandler gives the ps2_syscalls function for
    // this name. The walk checks which handler the entry carries; that the entry exists, and
    // exists once, is the business of HoldExactlyTheirNames.
    for (const HandlerNameEntry& entry : ps2_stubs::kHandlerNames) {
        if (entry.name == "sceSifSendCmd") {
            // Checked by address only, without a call, so this says which function the table holds
            // and not that it behaves like its syscall counterpart.
            EXPECT_EQ(entry.handler, &ps2_stubs::sceSifSendCmd);
        }
    }
    // The other half of the pair: the table entry above keeps the ps2_stubs function, while the
    // lookup by the same name returns the ps2_syscalls one. The optional is compared with the
    // pointer directly, and an empty optional equals no value, so an unresolved name fails here
    // too.
    EXPECT_EQ(game_overrides::resolveStubHandler("sceSifSendCmd"), &ps2_syscalls::sceSifSendCmd);
}

}  // namespace

/*
 * Declares the host handlers for the guest's sound calls, which share one signature: guest memory,
 * the register context and the runtime. None returns a C++ value; the remote-call pair takes its
 * arguments from the context's registers and leaves its answer in v0. That pair works on one
 * mutex-guarded record of both cores' transfers, while the long list before it goes to the
 * unimplemented-stub reporter. sceSdRemote rotates a1 right by four bits to get the command, so
 * 0x80D00 becomes 0x80D0, the voice transfer, and it picks the core by bit 0 of a2; a command it
 * does not know answers 0.
 */
#pragma once
// Handlers of the sound library and software synthesizer calls.

#include <cstdint>

#include "runtime/guest_function.h"

namespace ps2_stubs {

// v0 = 0.
void sceSSyn_SetOutputMode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// Reported to the unimplemented-stub reporter under their own names.
void sceSSyn_BreakAtick(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSSyn_ClearBreakAtick(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSSyn_SendExcMsg(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSSyn_SendNrpnMsg(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSSyn_SendRpnMsg(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSSyn_SendShortMsg(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSSyn_SetChPriority(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// This is a separate handler from sceSynthesizerSetMasterVolume further down; as each is reported
// under its own name, a report tells which of the two the game called.
void sceSSyn_SetMasterVolume(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSSyn_SetOutPortVolume(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSSyn_SetOutputAssign(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSSyn_SetPortMaxPoly(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSSyn_SetPortVolume(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSSyn_SetTvaEnvMode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Although sceSdCallBack and sceSdTransToIOP share the sceSd prefix with the remote calls at the
// end, they belong to the reported group. They cannot reach the remote-call state, which
// audio/sd_remote_state.cpp keeps in an unnamed namespace, so neither marks a voice transfer done
// nor moves a block position.
void sceSdCallBack(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSdTransToIOP(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// The spelling SynthSizer, with a capital S and no e before it, is part of the name that gets
// reported. A case-sensitive search for sceSynthesizer does not find this handler.
void sceSynthSizerLfoTriangle(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerAmpProcI(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerAmpProcNI(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerAssignAllNoteOff(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerAssignAllSoundOff(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerAssignHoldChange(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerAssignNoteOff(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerAssignNoteOn(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerCalcEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerCalcPortamentPitch(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerCalcTvfCoefAll(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerCalcTvfCoefF0(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerCent2PhaseInc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerChangeEffectSend(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerChangeHsPanpot(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerChangeNrpnCutOff(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerChangeNrpnLfoDepth(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerChangeNrpnLfoRate(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerChangeOutAttrib(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerChangeOutVol(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerChangePanpot(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerChangePartBendSens(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerChangePartExpression(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerChangePartHsExpression(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerChangePartHsPitchBend(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerChangePartModuration(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerChangePartPitchBend(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerChangePartVolume(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerChangePortamento(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerChangePortamentoTime(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerClearKeyMap(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerClearSpr(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerCopyOutput(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerDmaFromSPR(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerDmaSpr(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerDmaToSPR(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerGetPartOutLevel(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerGetPartial(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerGetSampleParam(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerHsMessage(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerLfoNone(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerLfoProc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerLfoSawDown(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerLfoSawUp(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerLfoSquare(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerReadNoise(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerReadNoiseAdd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerReadSample16(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerReadSample16Add(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerReadSample8(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerReadSample8Add(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerResetPart(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerRestorDma(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerSelectPatch(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerSendShortMessage(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerSetMasterVolume(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerSetRVoice(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerSetupDma(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerSetupLfo(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerSetupMidiModuration(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerSetupMidiPanpot(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerSetupNewNoise(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerSetupReleaseEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerSetupTruncateTvaEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerSetupTruncateTvfPitchEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// The t in Setupt belongs to the identifier, as does the short Restor in sceSynthesizerRestorDma.
// Respelling the declaration alone would declare a different function and leave the existing
// definition unmatched.
void sceSynthesizerSetuptEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerTonegenerator(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerTransposeMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerTvfProcI(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerTvfProcNI(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerWaitDmaFromSPR(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthesizerWaitDmaToSPR(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// This name and the two after it lack the e between Synth and sizer, so they too are missed by a
// search for sceSynthesizer.
void sceSynthsizerGetDrumPatch(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthsizerGetMeloPatch(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSynthsizerLfoNoise(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// Sound library remote calls.
void sceSdRemote(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Puts both cores back to their starting state under the state's mutex and sets v0 to 0; it reads
// no argument. Voice transfers then count as done again, and the block records lose their address,
// size, position and flags. A block status query straight afterwards answers 0 and advances
// nothing, because the position moves only while a block is active with a size other than 0. A
// stream that was running must therefore be started again through sceSdRemote. resetSdRemoteState
// performs the same clearing without touching any guest register.
void sceSdRemoteInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_stubs

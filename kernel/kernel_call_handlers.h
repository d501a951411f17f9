/*
 * Gives the guest's kernel calls one C++ signature, so that a handler can be reached in the same
 * way by name or by syscall number. A handler receives guest RAM, the caller's registers and the
 * runtime, and answers through the register context instead of a return value. The thread calls
 * rest on the EeScheduler operations of similar name, which check ids and states and return a
 * kernel result code. Many calls come in pairs, where the i form is the one for interrupt context
 * and must not give up the processor.
 */
#pragma once
// Handlers of the EE kernel calls, reached by name and through the syscall
// dispatcher: arguments in a0-a3, the result in v0. The interrupt, GS and
// vsync, OSD configuration, memory and boot, thread-local block and ELF
// loading calls are declared by their own headers, included here; this
// declares the rest.

#include <cstdint>

#include "kernel/elf_module_calls.h"
#include "kernel/gs_vsync_calls.h"
#include "kernel/interrupt_calls.h"
#include "kernel/memory_boot_calls.h"
#include "kernel/osd_config.h"
#include "kernel/thread_local_blocks.h"
#include "runtime/guest_function.h"

namespace ps2_syscalls {

// v0 = 0.
void FlushCache(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void iFlushCache(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void ResetEE(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void SetMemoryMode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void InitAlarm(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void EnableCache(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void DisableCache(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// v0 = 1.
void InitThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// v0 = 0x2000000.
void GetMemorySize(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// No effect at all.
void Deci2Call(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// Forwards: the three arguments go on unchanged to the handler named beside each.
void iReferThreadStatus(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);  // ps2_syscalls::ReferThreadStatus
void iReferSemaStatus(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);  // ps2_syscalls::ReferSemaStatus
void iPollEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);  // ps2_syscalls::PollEventFlag
void iReferEventFlagStatus(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);  // ps2_syscalls::ReferEventFlagStatus
void SetGsCrt(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);  // ps2_syscalls::GsSetCrt
void iGsGetIMR(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);  // ps2_syscalls::GsGetIMR
void iGsPutIMR(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);  // ps2_syscalls::GsPutIMR

// Thread calls.
void CreateThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// The scheduler deletes dormant threads with ids from 2 up; a live thread has to be terminated
// first, or end itself through ExitDeleteThread.
void DeleteThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// A thread that has ended can be started again under the same id, since ending leaves it dormant
// and a start rebuilds its registers.
void StartThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// The scheduler side retires the caller and finishes in a transfer of control, so there is no
// result code for v0.
void ExitThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void ExitDeleteThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Id 0 and the caller's own id are refused with -406; a thread ends itself through the exit calls.
void TerminateThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void SuspendThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Suspensions nest: two SuspendThread calls need two ResumeThread calls before the thread can run.
void ResumeThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void GetThreadId(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void ReferThreadStatus(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void SleepThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// A wake-up sent to a thread that is not asleep is counted and satisfies a later SleepThread.
void WakeupThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void iWakeupThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// A result of 0 or more is the number of wake-ups dropped, and a negative one is an error code.
void CancelWakeupThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void iCancelWakeupThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void ChangeThreadPriority(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void iChangeThreadPriority(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Takes a priority from 0 to 127, not a thread id; 0 stands for the current thread's own level.
void RotateThreadReadyQueue(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void iRotateThreadReadyQueue(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void ReleaseWaitThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void iReleaseWaitThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// Semaphore, event-flag and alarm calls.
void CreateSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// A thread still waiting on the object when it is deleted has its wait ended with -425.
void DeleteSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void SignalSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void iSignalSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void WaitSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void PollSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void iPollSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void ReferSemaStatus(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void CreateEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void DeleteEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void SetEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void iSetEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void ClearEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void iClearEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Beyond an unknown id, the wait can fail with -405 for its mode or -422 when a single-wait flag
// already has a waiter.
void WaitEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void PollEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void ReferEventFlagStatus(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void SetAlarm(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void iSetAlarm(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void CancelAlarm(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void iCancelAlarm(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void ReleaseAlarm(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void iReleaseAlarm(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_syscalls

// The syscall number table. To bind a number, add its line below (the
// handler's header among the includes); the lookup array is built from these
// lines at compile time, and a number bound twice or outside -255..254 stops
// the build.

#include "kernel/syscall_table.h"

#include <array>
#include <atomic>
#include <utility>

#include "kernel/gs_vsync_calls.h"
#include "kernel/interrupt_calls.h"
#include "kernel/kernel_call_handlers.h"
#include "kernel/memory_boot_calls.h"
#include "kernel/osd_config.h"
#include "kernel/sema_calls.h"

namespace ps2_syscalls {

namespace {

// clang-format off
constexpr SyscallBinding kBindings[] = {
    {1, &ResetEE},
    {2, &GsSetCrt},
    {4, &ExitThread},
    {35, &ExitThread},
    {16, &AddIntcHandler},
    {17, &RemoveIntcHandler},
    {18, &AddDmacHandler},
    {19, &RemoveDmacHandler},
    {20, &EnableIntc},
    {21, &DisableIntc},
    {22, &EnableDmac},
    {23, &DisableDmac},
    {-26, &iEnableIntc},
    {-27, &iDisableIntc},
    {-28, &iEnableDmac},
    {-29, &iDisableDmac},
    {24, &SetAlarm},
    {252, &SetAlarm},
    {25, &CancelAlarm},
    {254, &CancelAlarm},
    {-30, &iSetAlarm},
    {-253, &iSetAlarm},
    {-31, &iCancelAlarm},
    {-255, &iCancelAlarm},
    {32, &CreateThread},
    {33, &DeleteThread},
    {34, &StartThread},
    {36, &ExitDeleteThread},
    {37, &TerminateThread},
    {-38, &TerminateThread},
    {41, &ChangeThreadPriority},
    {-42, &iChangeThreadPriority},
    {43, &RotateThreadReadyQueue},
    {-44, &iRotateThreadReadyQueue},
    {45, &ReleaseWaitThread},
    {-46, &iReleaseWaitThread},
    {47, &GetThreadId},
    {-47, &GetThreadId},
    {48, &ReferThreadStatus},
    {-49, &iReferThreadStatus},
    {50, &SleepThread},
    {51, &WakeupThread},
    {-52, &iWakeupThread},
    {53, &CancelWakeupThread},
    {-54, &iCancelWakeupThread},
    {55, &SuspendThread},
    {-56, &SuspendThread},
    {57, &ResumeThread},
    {-58, &ResumeThread},
    {60, &SetupThread},
    {61, &SetupHeap},
    {62, &EndOfHeap},
    {64, &CreateSema},
    {65, &DeleteSema},
    {-73, &iDeleteSema},
    {66, &SignalSema},
    {-67, &iSignalSema},
    {68, &WaitSema},
    {69, &PollSema},
    {-70, &iPollSema},
    {71, &ReferSemaStatus},
    {-72, &iReferSemaStatus},
    {74, &SetOsdConfigParam},
    {75, &GetOsdConfigParam},
    {80, &CreateEventFlag},
    {81, &DeleteEventFlag},
    {82, &SetEventFlag},
    {-83, &iSetEventFlag},
    {84, &ClearEventFlag},
    {-85, &iClearEventFlag},
    {86, &WaitEventFlag},
    {87, &PollEventFlag},
    {-88, &iPollEventFlag},
    {89, &ReferEventFlagStatus},
    {-90, &iReferEventFlagStatus},
    {90, &Copy},
    {91, &GetEntryAddress},
    {92, &EnableIntcHandler},
    {-92, &EnableIntcHandler},
    {93, &DisableIntcHandler},
    {-93, &DisableIntcHandler},
    {94, &EnableDmacHandler},
    {-94, &EnableDmacHandler},
    {95, &DisableDmacHandler},
    {-95, &DisableDmacHandler},
    {97, &EnableCache},
    {98, &DisableCache},
    {100, &FlushCache},
    {-104, &iFlushCache},
    {110, &SetOsdConfigParam2},
    {111, &GetOsdConfigParam2},
    {112, &GsGetIMR},
    {-112, &iGsGetIMR},
    {113, &GsPutIMR},
    {-113, &iGsPutIMR},
    {115, &SetVSyncFlag},
    {116, &SetSyscall},
    {124, &Deci2Call},
    {-124, &Deci2Call},
    {127, &GetMemorySize},
    {130, &InitTLB},
    {131, &findAddressInRange},
    {133, &SetMemoryMode},
};
// clang-format on

constexpr size_t kNumberCount = kSyscallNumberCount;

// Function addresses are never compared here: under the sanitizers GCC does not
// treat such comparisons as constant expressions, so a separate "bound" mark
// finds numbers bound twice.
consteval std::array<GuestFunction, kNumberCount> buildLookup() {
    // Each slot starts null, and null is what marks a number as having no handler in the table.
    std::array<GuestFunction, kNumberCount> lookup{};
    std::array<bool, kNumberCount> bound{};
    for (const SyscallBinding& binding : kBindings) {
        if (binding.number < kFirstSyscallNumber || binding.number > kLastSyscallNumber) {
            // A throw reached during compile-time evaluation is not a constant expression, so the
            // compiler rejects the build; no exception exists at run time.
            throw "syscall binding outside -255..254";
        }
        // Shifts the signed number to an index from 0: -255 goes to slot 0, 0 to slot 255 and 254
        // to slot 509. The range test has to come first, since a number below -255 would turn into
        // a huge unsigned index.
        const size_t slot = static_cast<size_t>(binding.number - kFirstSyscallNumber);
        if (bound[slot]) throw "syscall number bound twice";
        bound[slot] = true;
        lookup[slot] = binding.handler;
    }
    return lookup;
}

// This constant copy stays beside the atomic slots that can change at run time, so
// bindUpperSyscall can still tell which numbers the table itself claimed.
constexpr std::array<GuestFunction, kNumberCount> kLookup = buildLookup();

// Atomics cannot be copied, so the slots cannot be assigned from kLookup as a whole. The index
// pack expands to one initializer per slot instead: for indices 0, 1, 2 it would give atomics
// built in place from kLookup[0], kLookup[1] and kLookup[2].
template <size_t... Slot>
constexpr SyscallSlots slotsOf(std::index_sequence<Slot...>) {
    return SyscallSlots{std::atomic<GuestFunction>(kLookup[Slot])...};
}

}  // namespace

// Static storage filled at compile time: no start-up code, no order question.
constinit SyscallSlots gSyscallSlots = slotsOf(std::make_index_sequence<kNumberCount>{});

// Adds a handler at run time for a number the table leaves free. Number 3 has no line above and is
// accepted; 64 belongs to CreateSema and gives false, as does a number out of range.
bool bindUpperSyscall(int32_t number, GuestFunction handler) {
    if (number < kFirstSyscallNumber || number > kLastSyscallNumber) return false;
    const size_t slot = static_cast<size_t>(number - kFirstSyscallNumber);
    // Tests the compile-time table, not the live slot, so a second call for the same free number
    // replaces the handler set by the first.
    if (kLookup[slot] != nullptr) return false;
    // The release store makes what the binding thread wrote beforehand visible to a thread that
    // reads the handler with an acquire load.
    gSyscallSlots[slot].store(handler, std::memory_order_release);
    return true;
}

// Views the static table in its written order, not sorted by number, and stays valid for the whole
// run. Handlers added through bindUpperSyscall do not appear in it.
std::span<const SyscallBinding> syscallBindings() { return kBindings; }

}  // namespace ps2_syscalls

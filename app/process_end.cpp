/*
 * Ends the process without unwinding, so what must still get out is sent by hand first: the
 * outcome, the dump and the report, then the stream buffers.
 */
#include "app/process_end.h"

#include <cstdio>

#include "app/state_dump.h"
#include "diag/black_box.h"
#include "diag/call_trace.h"
#include "gs/dll_bridge.h"
#include "platform/immediate_exit.h"
#include "runtime/ps2_runtime.h"

void endProcessNow(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    GSDllBridge::close();
    platform::endProcessImmediately(code);
}

void endAfterRun(PS2Runtime& runtime) {
    // run() joined the game thread, so its outcome is settled.
    if (runtime.gameThreadFailed) {
        BlackBox::recordEvent("fatal", runtime.gameThreadError.c_str());
    } else if (!BlackBox::windowClosedByUser()) {
        BlackBox::recordEvent("stopped", "the game stopped by itself, the window was not closed");
    }
    // The runtime is still alive here, as its owner's stack frame never unwinds.
    dumpStateAtEnd();
    CallTrace::printReport();
    endProcessNow(runtime.gameThreadFailed ? 1 : 0);
}

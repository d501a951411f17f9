// The entry point: turns the command line and the environment into one
// running PS2Runtime, and owns every way in which the process ends.
//
//   vek <game.elf> [disc.iso] [seconds]
//
// Ends: 2 usage; 1 when the runtime does not start or the game file does not
// load (ordinary exit), or when an exception escapes (immediate end); 0 after
// the run, 1 when an exception ended the game thread; 3 at the time limit.

#include <cstdio>
#include <exception>
#include <string>

#include "app/engine_panel_callbacks.h"
#include "app/guest_layout.h"
#include "app/late_switches.h"
#include "app/process_end.h"
#include "app/process_setup.h"
#include "app/state_dump.h"
#include "app/time_limit.h"
#include "diag/black_box.h"
#include "diag/call_trace.h"
#include "diag/diagnostics_threads.h"
#include "diag/profiler.h"
#include "input/mouse_look.h"
#include "panel/engine_panel.h"
#include "platform/env_switch.h"
#include "platform/host_thread.h"
#include "platform/output_file.h"
#include "port/port_installers.h"
#include "runtime/guest_code.h"
#include "machine/host_window_state.h"
#include "runtime/ps2_runtime.h"
#include "runtime/runtime_paths.h"
#include "vu/vu1_engine_choice.h"

namespace {

// Each installer wraps the current table entries, so this order fixes the
// order of the chains.
void runPortInstallers(PS2Runtime& runtime) {
    GameHooks::install(&runtime);
    // The tracer is the last step of the game hooks: later installers wrap it.
    CallTrace::install(&runtime);
    Cheats::setup(&runtime);
    FreeCamera::setup(&runtime);
    QuickSave::setup(&runtime);
    ActorList::setup(&runtime);
    PostEffects::setup(&runtime);
    MouseLook::setup(&runtime);
    BlackBox::hookCdRead(&runtime);
}

// Withdraws the runtime from the diagnostics when a start-up failure is about
// to destroy it.
struct PublishedRuntime {
    explicit PublishedRuntime(PS2Runtime& runtime) {
        publishActiveRuntime(&runtime);
        BlackBox::setRuntime(&runtime);
        DiagnosticsThreads::start(&runtime);
    }
    ~PublishedRuntime() {
        publishActiveRuntime(nullptr);
        BlackBox::setRuntime(nullptr);
    }
};

// Start-up from the construction of the runtime to the end of the run. Returns
// only on a start-up failure; the runtime and the panel state live here, on
// the entry point's stack, for the rest of the process.
int runGame(int argc, char** argv) {
    EnginePanelState panel;
    PS2Runtime runtime;
    registerGuestCode(runtime);
    selectVu1Engine(runtime.memory);
    PublishedRuntime published(runtime);

    if (platform::envStartsWithOne("VEK_DEBUG_PANEL")) {
        panel.open = false;
        runtime.setAttachHooks(&EnginePanel::onAttach, &EnginePanel::onFrame, &EnginePanel::onDetach, &panel);
        std::printf("[vek] engine panel: on (F12 opens and closes it)\n");
        std::fflush(stdout);
    }

    if (!runtime.initialize("Kestrava")) {
        std::fprintf(stderr, "[vek] runtime non inizializzato\n");
        BlackBox::recordEvent("fatal", "the runtime did not start");
        return 1;
    }
    BlackBox::setGuestMemoryReady(true);
    // Esc never closes the window: the media layer closes it only on the
    // close button or the system's request.

    if (std::string why; !runtime.loadELF(argv[1], &why)) {
        std::fprintf(stderr, "[vek] ELF non caricato: %s (%s)\n", argv[1], why.c_str());
        BlackBox::recordEvent("fatal", "the game file did not load");
        return 1;
    }
    layOutGuestMemoryBelowGame(runtime);
    runPortInstallers(runtime);

    if (argc >= 3 && argv[2][0] != '\0') {
        RuntimePaths paths = RuntimePaths::get();
        paths.discImagePath = argv[2];
        RuntimePaths::set(paths);
        std::printf("[vek] immagine del disco: %s\n", RuntimePaths::get().discImagePath.c_str());
        const std::string problem = discImageProblem(RuntimePaths::get().discImagePath.string());
        if (!problem.empty()) {
            std::printf("[vek] disc image %s %s: the game finds no disc files\n",
                        RuntimePaths::get().discImagePath.c_str(), problem.c_str());
        }
        std::fflush(stdout);
    }

    runtime.run();
    std::printf("[vek] run() finito\n");
    std::fflush(stdout);
    endAfterRun(runtime);
}

[[noreturn]] void endAfterException(const char* text, const char* eventText) {
    std::fprintf(stderr, "[vek] %s\n", text);
    BlackBox::recordEvent("fatal", eventText);
    endProcessNow(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc <= 1) {
        std::fprintf(stderr, "uso: vek.exe <SLES_584.16> [immagine.iso] [secondi]\n");
        return 2;
    }
    // A reader of an output that goes away makes that output's writes fail,
    // and their writer names it; the process goes on.
    platform::keepFailedWritesFromEndingTheProcess();
    redirectConsoleToLogFile();
    announceDiscSerial();
    readLateSwitches();
    BlackBox::setupFromEnvironment();
    Profiler::start();
    platform::raiseCurrentThreadPriority();

    try {
        startTimeLimitThread(timeLimitSeconds(argc, argv));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[vek] the time-limit thread did not start: %s\n", e.what());
        endProcessNow(1);
    }
    hostWindowState().hidden = !platform::envEquals("VEK_FINESTRA", "1");

    try {
        return runGame(argc, argv);
    } catch (const std::exception& e) {
        const std::string text = std::string("eccezione: ") + e.what();
        endAfterException(text.c_str(), e.what());
    } catch (...) {
        endAfterException("eccezione sconosciuta", "unknown C++ exception");
    }
}

#include "app/late_switches.h"

#include "gs/gif_dump.h"
#include "gs/renderer_library.h"
#include "input/input_map.h"
#include "input/pad_script.h"
#include "kernel/guest_time.h"
#include "port/display_options.h"
#include "renderer/display_readout.h"
#include "vif/command_dump.h"
#include "vu/vu1_engine_choice.h"

void readLateSwitches() {
    // Input: the action map (VEK_KEYS, VEK_PAD_BUTTONS, VEK_TOGGLE,
    // VEK_WALK_STICK, each with its own lines) and the scripted presses.
    InputMap::get();
    ps2_stubs::loadScriptedPadPresses();
    // The game's display options.
    DisplayOptions::widescreenEnabled();
    DisplayOptions::fovScale();
    DisplayOptions::sixtyHzMode();
    // The dumps and checks of the graphics path and VU1.
    guest_time::stallTestMillis();
    GifDump::instance();
    vifCommandDump();
    vu1VerifySwitch();
    vu1DumpDelaySeconds();
    GSDisplayReadout::frameBaseSwitch();
    // The hardware renderer's, which are otherwise read at the first GS traffic.
    graphicsSwitchChoice();
    snapshotPeriodFromSwitch();
}

/*
 * Works out from the environment, the settings file and a marker file whether the black box and
 * its sentinel are on, and fills the settings record. readSwitchSources does the reading and
 * decideSwitches only weighs what it is given, so the rules can be run on made-up sources. The two
 * switches are decided independently of each other. setupConfig takes the sentinel's answer as its
 * argument and plugs in the hook functions that read the running system.
 */
#include "diag/black_box_config.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "diag/black_box_hooks.h"
#include "platform/env_switch.h"
#include "platform/regular_file.h"
#include "port/settings_file.h"

// The list carries no count, so the closing nullptr must stay last.
const char* const BlackBoxConfig::kDefaultQuietPrefixes[] = {
    "[tempi]",    "[ban]",        "[bar]",          "[peek]",       "[audio]",     "[vek] thread", "[vek] semaforo",
    "[vek] GS",   "[vek] grafica", "[vek] IOP",     "[vek] ===",    "thread ",     "rpc servers:", "modules:",
    "[spu]",      "[sceDmaSend]", "[vek] telecomando", "[vek] foto", "INFO: FILEIO", nullptr};

namespace BlackBox {

namespace {

const char* const kLoadPrefixes[] = {"[load]", nullptr};

// The last line of the text that begins with key followed by '0' or '1';
// empty when there is none.
std::optional<bool> lastKeyLine(const std::string& text, std::string_view key) {
    std::optional<bool> answer;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The line must be longer than the key, or there is no value character to look at: a bare
        // "blackbox=" is skipped.
        if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0) continue;
        const char value = line[key.size()];
        // Another character leaves the earlier answer standing: "blackbox=0" followed by
        // "blackbox=x" still means off, and "blackbox=10" counts as on.
        if (value == '0') answer = false;
        if (value == '1') answer = true;
    }
    return answer;
}

}  // namespace

Switches decideSwitches(const SwitchSources& sources) {
    Switches switches;
    if (sources.blackBoxSwitch != nullptr) {
        // A variable that is set but empty counts as on, since its first character is the
        // terminator and not '0'.
        switches.blackBox = sources.blackBoxSwitch[0] != '0';
    } else {
        switches.blackBox = lastKeyLine(sources.settingsText, "blackbox=").value_or(true);
    }
    if (sources.sentinelSwitch != nullptr) {
        switches.sentinel = sources.sentinelSwitch[0] != '0';
    } else {
        switches.sentinel = lastKeyLine(sources.settingsText, "sentinel=").value_or(sources.sentinelFileExists);
    }
    return switches;
}

SwitchSources readSwitchSources() {
    SwitchSources sources;
    sources.blackBoxSwitch = platform::envValue("VEK_BLACKBOX");
    sources.sentinelSwitch = platform::envValue("VEK_SENTINEL");
    const char* settingsPath =
        platform::envIsNonEmpty("VEK_IMPOSTAZIONI") ? platform::envValue("VEK_IMPOSTAZIONI") : "settings.ini";
    // With both variables set the file could change nothing, so it is not read.
    if (sources.blackBoxSwitch == nullptr || sources.sentinelSwitch == nullptr) {
        // Read as a regular file within a bound: a FIFO or a device named as
        // the settings file holds nothing (the game hooks say so).
        sources.settingsText = platform::readRegularFile(settingsPath, SettingsFile::kMaxBytes).value_or("");
    }
    // Only the name's presence counts; nothing is opened (a FIFO of that
    // name would hold the start).
    std::error_code error;
    sources.sentinelFileExists = std::filesystem::exists("sentinel.on", error) && !error;
    return sources;
}

BlackBoxConfig setupConfig(bool sentinelOn) {
    BlackBoxConfig config;
    config.savesKept = int32_t(platform::envCount("VEK_BLACKBOX_KEEP", config.savesKept,
                                                  std::to_string(config.savesKept) + " save folders kept", 100000));
    config.loadPrefixes = kLoadPrefixes;
    config.progressName = "pad reads";
    config.progressCounterHook = &progressCounter;
    config.stateLineHook = &stateLine;
    config.stateTextHook = &writeStateText;
    config.sceneTextHook = &sceneText;
    config.inputTextHook = &inputText;
    // The record keeps the bare pointer, so the text behind it must live as long as the record is
    // in use.
    if (platform::envIsNonEmpty("VEK_BLACKBOX_FOLDER")) config.folder = platform::envValue("VEK_BLACKBOX_FOLDER");
    SentinelSettings& sentinel = config.sentinelSettings;
    sentinel.checkBlack = sentinel.checkSamePicture = sentinel.checkFlicker = sentinel.checkColours = sentinelOn;
    return config;
}

}  // namespace BlackBox

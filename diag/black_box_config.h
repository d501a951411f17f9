#pragma once
// The black box's settings record, and the rules that switch the black box
// and its picture sentinel on or off.

#include <cstdint>
#include <cstdio>
#include <string>

#include "diag/sentinel_types.h"

struct BlackBoxConfig {
    const char* folder = "blackbox";
    int32_t savesKept = 5;
    int32_t imagesInRam = 200;
    int32_t imagesPerSecond = 25;
    int32_t thumbnailWidth = 312;
    int32_t thumbnailHeight = 234;
    int32_t sheetGap = 1;
    int32_t sheetColumns = 5;
    int32_t jpegQuality = 90;
    double freezeStepSeconds = 6.0;
    double blackBeforePictureSeconds = 60.0;
    double blackStepSeconds = 15.0;
    double slowFramesPerSecond = 0.0;
    double slowSeconds = 5.0;
    double firstSaveGapSeconds = 30.0;
    double slowSaveGapSeconds = 300.0;
    bool captureConsoleOn = true;
    bool crashHandlersOn = true;
    const char* const* quietPrefixes = kDefaultQuietPrefixes;
    const char* const* loadPrefixes = nullptr;
    const char* const* errorWords = nullptr;
    int32_t loadMinReads = 3;
    double loadMinSeconds = 0.5;
    const char* progressName = "progress";
    SentinelSettings sentinelSettings;
    bool saveOnFlicker = true;
    int32_t flickerSaveMinRegions = 2;
    bool saveOnColours = true;
    bool saveOnSamePicture = false;
    double findingSaveGapSeconds = 120.0;
    double captureHoldSeconds = 1.0;
    uint64_t (*progressCounterHook)() = nullptr;
    void (*stateLineHook)(char* text, size_t capacity) = nullptr;
    void (*stateTextHook)(std::FILE* file) = nullptr;
    void (*sceneTextHook)(char* text, size_t capacity) = nullptr;
    void (*inputTextHook)(char* text, size_t capacity) = nullptr;

    static const char* const kDefaultQuietPrefixes[];
};

namespace BlackBox {

// What the process's surroundings say about the two switches; each field is
// empty (or false) when its source is missing.
struct SwitchSources {
    const char* blackBoxSwitch = nullptr;  // VEK_BLACKBOX, null when unset
    const char* sentinelSwitch = nullptr;  // VEK_SENTINEL, null when unset
    std::string settingsText;              // the settings file, empty when missing
    bool sentinelFileExists = false;       // "sentinel.on" in the current folder
};

struct Switches {
    bool blackBox = true;
    bool sentinel = false;
};

// The switch rules: a set variable decides by its first character ('0' is
// off); otherwise the settings file's last "blackbox=0"/"blackbox=1" line
// (at the very start of a line) decides, on by default; the sentinel falls
// back on "sentinel.on" when the file says nothing.
Switches decideSwitches(const SwitchSources& sources);

// The sources as this process sees them (environment, the settings file of
// VEK_IMPOSTAZIONI or "settings.ini", "sentinel.on").
SwitchSources readSwitchSources();

// The set-up record: the defaults with the running system's values.
BlackBoxConfig setupConfig(bool sentinelOn);

}  // namespace BlackBox

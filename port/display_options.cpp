/*
 * Turns environment switches into the values that the translated game code asks for at its hook
 * sites. The cached readers take a switch at first use and keep it in a static, so later changes
 * to the environment have no effect. The widescreen character becomes a WideMode, which picks one
 * row of constants; hook-site answers also count a game scene on the way, while window and
 * renderer queries do not.
 */
#include "port/display_options.h"

#include "gs/renderer_library.h"
#include "platform/env_switch.h"
#include "port/game_layout.h"

namespace DisplayOptions {

std::atomic<uint32_t> gameSceneCount{0};
std::atomic<uint32_t> filmPictureCount{0};
std::atomic<uint32_t> narrowSceneCount{0};
std::atomic<uint32_t> otherSceneCount{0};

namespace {

// The first character of a switch, read once by each caller's static; 0 when unset.
char firstCharacter(const char* name) {
    const char* value = platform::envValue(name);
    return value ? value[0] : '\0';
}

// Only the first character counts ("2x" is mode 2); one that is neither a
// mode nor 0 is named.
char widescreenLevel() {
    // The lambda runs once, so a bad value is reported once. Its character is still returned: '7'
    // matches no mode below and acts as off.
    static const char level = [] {
        const char first = firstCharacter("VEK_WIDESCREEN");
        if (first != '\0' && (first < '0' || first > '3')) {
            platform::reportSwitchValue("VEK_WIDESCREEN", platform::envValue("VEK_WIDESCREEN"), "not 1, 2 or 3",
                                        "a 640 x 448 window");
        }
        return first;
    }();
    return level;
}

// The caller passes enabled in, and so decides whether the check counts a scene. '3' also
// satisfies widescreenIsWide, so SuperWide is told apart last.
WideMode modeOf(bool enabled) {
    if (!enabled) return WideMode::Off;
    if (!widescreenIsWide()) return WideMode::Wide;
    return widescreenIsSuperWide() ? WideMode::SuperWide : WideMode::Wider;
}

}  // namespace

bool widescreenEnabled() {
    const char level = widescreenLevel();
    return level == '1' || level == '2' || level == '3';
}

bool widescreenIsWide() {
    const char level = widescreenLevel();
    return level == '2' || level == '3';
}

bool widescreenIsSuperWide() { return widescreenLevel() == '3'; }

bool widescreenEnabledCounted() {
    gameSceneCount.fetch_add(1);
    return widescreenEnabled();
}

bool interlaceEnabled() {
    static const bool on = firstCharacter("VEK_INTERLACE") == '1';
    return on;
}

float readFovScale() {
    const char* value = platform::envValue("VEK_FOV");
    if (value == nullptr || *value == '\0') return 1.0f;
    const std::optional<int64_t> percent = platform::parseWholeInteger(value);
    // 125 gives 100 / 125 = 0.8; the limits give about 0.990 and 0.667, so the scale here stays
    // below 1.
    if (percent && *percent >= 101 && *percent <= 150) return static_cast<float>(100.0 / double(*percent));
    // 0 and 100 ask for no widening, which is the game's own view.
    if (!percent || (*percent != 0 && *percent != 100)) {
        platform::reportSwitchValue("VEK_FOV", value, "not a whole number from 101 to 150",
                                    "the game's own field of view");
    }
    return 1.0f;
}

float fovScale() {
    static const float scale = readFovScale();
    return scale;
}

int readSixtyHzMode() {
    const char* value = platform::envValue("VEK_60HZ");
    if (value == nullptr || *value == '\0') return 0;
    // The game's byte knows 1 (60 Hz) and 2 (50 Hz); 0 leaves it alone.
    const std::optional<int64_t> mode = platform::parseWholeInteger(value);
    if (mode && *mode >= 0 && *mode <= 2) return int(*mode);
    platform::reportSwitchValue("VEK_60HZ", value, "not 1 (60 Hz) or 2 (50 Hz)", "the game's own video mode");
    return 0;
}

int sixtyHzMode() {
    static const int mode = readSixtyHzMode();
    return mode;
}

void countFilmPicture() { filmPictureCount.fetch_add(1); }
void countNarrowScene() { narrowSceneCount.fetch_add(1); }
void countOtherScene() { otherSceneCount.fetch_add(1); }

// Read as floats, the distances are 224, 168, 126 and 84 from Off to SuperWide, and the view
// constants about 0.467, 0.622, 0.830 and 1.244. Their product stays near 104.53, so changing one
// column alone breaks that relation.
WideModeConstants constantsFor(WideMode mode) {
    switch (mode) {
        case WideMode::Wide: return {796, 0x43280000u, 0x3F1F49F9u};
        case WideMode::Wider: return {1061, 0x42FC0000u, 0x3F54629Cu};
        case WideMode::SuperWide: return {1592, 0x42A80000u, 0x3F9F49F5u};
        case WideMode::Off: break;
    }
    return {640, 0x43600000u, 0x3EEEEEEFu};
}

WideMode currentWideMode() { return modeOf(widescreenEnabled()); }

int windowWidth() { return constantsFor(currentWideMode()).windowWidth; }

uint32_t projectionDistanceBits() { return constantsFor(modeOf(widescreenEnabledCounted())).projectionDistanceBits; }

// Wide's 0x3F1F49F9 is split into 0x3F1F here and 0x49F9 below, one half for each hook site of a
// pair. Each half counts a scene of its own.
uint16_t viewConstantUpper() {
    return static_cast<uint16_t>(constantsFor(modeOf(widescreenEnabledCounted())).viewConstantBits >> 16);
}

uint16_t viewConstantLower() {
    return static_cast<uint16_t>(constantsFor(modeOf(widescreenEnabledCounted())).viewConstantBits & 0xFFFF);
}

void applySixtyHzMode(uint8_t* rdram) {
    const int mode = sixtyHzMode();
    if (mode != 0 && rdram) rdram[GameLayout::kVideoModeByte] = static_cast<uint8_t>(mode);
}

// With v0 = 0xF the answer is 0x7908 with interlace on and 0x7900 with it off; the other bits of
// v0 are masked away.
uint32_t bufferSwapValue(uint32_t v0) { return ((interlaceEnabled() ? 8u : 0u) & v0) | 0x7900u; }

// The four loads are separate, so a count raised meanwhile may show in one and not another. They
// are running totals: a per-frame figure needs the difference of two calls.
GSDisplayFeatures displayFeatures() {
    GSDisplayFeatures features;
    features.widescreenEnabled = widescreenEnabled();
    features.scenes.scenes3d = gameSceneCount.load();
    features.scenes.scenes43 = narrowSceneCount.load();
    features.scenes.filmPictures = filmPictureCount.load();
    features.scenes.otherScenes = otherSceneCount.load();
    return features;
}

}  // namespace DisplayOptions

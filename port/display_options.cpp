#include "port/display_options.h"

#include "platform/env_switch.h"

namespace DisplayOptions {
namespace {
// VEK_WIDESCREEN's first character, read once; 0 when unset or empty.
char widescreenLevel() {
    static const char level = [] {
        const char* value = platform::envValue("VEK_WIDESCREEN");
        return value ? value[0] : '\0';
    }();
    return level;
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

}  // namespace DisplayOptions

#pragma once
// DisplayOptions: the display switches, read once from the environment.

namespace DisplayOptions {

// VEK_WIDESCREEN's first character is '1', '2' or '3'.
bool widescreenEnabled();
// ... '2' or '3'.
bool widescreenIsWide();
// ... '3'.
bool widescreenIsSuperWide();

}  // namespace DisplayOptions

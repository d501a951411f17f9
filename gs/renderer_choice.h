#pragma once
// Which hardware renderer set-up the environment asks for: VEK_GRAPHICS
// ("gpu <upscale> [<renderer>]"), else the first line of the `gpu` file
// beside the program ("<upscale> <renderer> <picture shown>"), and whether
// launcher.ini wants the post-processing injector.

#include <istream>
#include <optional>
#include <string>

struct GSRendererChoice {
    float upscale = 1.0f;
    int renderer = 1;
    bool pictureShown = false;  // the library's picture replaces the processor's
};

// VEK_GRAPHICS's text, its words apart by blanks: empty (the processor
// draws) unless it is "gpu", an upscale of 1 or more and optionally a whole
// renderer number, and nothing else. A renderer outside 1-4 becomes 1. With
// refusal given, it receives why the text was not taken as it stands (null
// when it was).
std::optional<GSRendererChoice> rendererChoiceFromSwitch(const std::string& text, const char** refusal = nullptr);
// The `gpu` file's first line (at most 63 characters are read); missing
// fields keep their defaults and nothing is range-checked.
GSRendererChoice rendererChoiceFromFile(std::istream& file);
// The last line of launcher.ini that starts with "reshade=" decides by its
// next character being '1'; no such line: not wanted.
bool injectorWantedByLauncher(std::istream& launcherIni);

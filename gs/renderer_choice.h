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

// VEK_GRAPHICS's text: empty (the processor draws) without "gpu" and a number,
// or with an upscale below 1. A renderer outside 1-4 becomes 1.
std::optional<GSRendererChoice> rendererChoiceFromSwitch(const std::string& text);
// The `gpu` file's first line (at most 63 characters are read); missing
// fields keep their defaults and nothing is range-checked.
GSRendererChoice rendererChoiceFromFile(std::istream& file);
// The last line of launcher.ini that starts with "reshade=" decides by its
// next character being '1'; no such line: not wanted.
bool injectorWantedByLauncher(std::istream& launcherIni);

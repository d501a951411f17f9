#include "gs/renderer_choice.h"

#include <cstdio>

namespace {

constexpr size_t kGpuFileLineMax = 63;
constexpr size_t kLauncherLineMax = 511;

}  // namespace

std::optional<GSRendererChoice> rendererChoiceFromSwitch(const std::string& text) {
    float upscale = 0.0f;
    int renderer = 1;
    const int fields = std::sscanf(text.c_str(), "gpu %f %d", &upscale, &renderer);
    if (fields < 1 || !(upscale >= 1.0f)) return std::nullopt;
    GSRendererChoice choice;
    choice.upscale = upscale;
    choice.renderer = renderer >= 1 && renderer <= 4 ? renderer : 1;
    choice.pictureShown = true;
    return choice;
}

GSRendererChoice rendererChoiceFromFile(std::istream& file) {
    std::string line;
    std::getline(file, line);
    if (line.size() > kGpuFileLineMax) line.resize(kGpuFileLineMax);
    GSRendererChoice choice;
    int shown = 0;
    if (std::sscanf(line.c_str(), "%f %d %d", &choice.upscale, &choice.renderer, &shown) >= 3) {
        choice.pictureShown = shown != 0;
    }
    return choice;
}

bool injectorWantedByLauncher(std::istream& launcherIni) {
    static const std::string kKey = "reshade=";
    bool wanted = false;
    std::string line;
    while (std::getline(launcherIni, line)) {
        if (line.size() > kLauncherLineMax) line.resize(kLauncherLineMax);
        if (line.compare(0, kKey.size(), kKey) == 0) wanted = line.size() > kKey.size() && line[kKey.size()] == '1';
    }
    return wanted;
}

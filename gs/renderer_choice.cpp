/*
 * Turns the text of a switch, a settings line or the launcher's ini into a renderer choice or a
 * yes/no answer. The switch is parsed strictly and can be refused with a reason, while the two
 * streams are read leniently and fall back to defaults.
 */
#include "gs/renderer_choice.h"

#include <cstdio>
#include <sstream>
#include <vector>

#include "platform/env_switch.h"

namespace {

constexpr size_t kGpuFileLineMax = 63;
constexpr size_t kLauncherLineMax = 511;

}  // namespace

std::optional<GSRendererChoice> rendererChoiceFromSwitch(const std::string& text, const char** refusal) {
    const auto refuse = [refusal](const char* why) {
        if (refusal != nullptr) *refusal = why;
    };
    refuse(nullptr);
    std::vector<std::string> words;
    std::istringstream split(text);
    for (std::string word; split >> word;) words.push_back(word);
    const bool shaped = words.size() >= 2 && words.size() <= 3 && words[0] == "gpu";
    // A word that does not parse becomes 0.0 and so fails the range check below, with no separate
    // error path.
    const double upscale = shaped ? platform::parseWholeDecimal(words[1]).value_or(0.0) : 0.0;
    // Two words mean renderer 1; a third word that is no whole number leaves this empty, which
    // refuses the whole text.
    const std::optional<int64_t> renderer =
        words.size() == 3 ? platform::parseWholeInteger(words[2]) : std::optional<int64_t>(1);
    // An upscale beyond a million is no picture any renderer can make.
    if (!(upscale >= 1.0 && upscale <= 1e6) || !renderer) {
        refuse("not gpu, an upscale of 1 or more and a renderer from 1 to 4");
        return std::nullopt;
    }
    GSRendererChoice choice;
    choice.upscale = float(upscale);
    choice.renderer = 1;
    if (*renderer >= 1 && *renderer <= 4) {
        choice.renderer = int(*renderer);
    } else {
        // A reason is set although a choice is returned: "gpu 2 9" gives upscale 2 with renderer 1
        // and this message.
        refuse("a renderer outside 1 to 4");
    }
    choice.pictureShown = true;
    return choice;
}

GSRendererChoice rendererChoiceFromFile(std::istream& file) {
    std::string line;
    std::getline(file, line);
    if (line.size() > kGpuFileLineMax) line.resize(kGpuFileLineMax);
    GSRendererChoice choice;
    int shown = 0;
    // Fields are filled from the left, so "2 3" sets upscale and renderer but leaves pictureShown
    // false.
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

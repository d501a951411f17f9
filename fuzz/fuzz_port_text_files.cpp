// The port's text files: any bytes as the settings file, quicksave.ini or the
// camera points file. The readers must take every line; a settings rewrite
// that drops the video line must keep every other line, in order; a quick
// save that parsed whole must write itself back to the same values.

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "port/free_camera.h"
#include "port/quick_save.h"
#include "port/settings_file.h"

namespace {

void settings(const std::string& bytes) {
    static const std::filesystem::path folder = [] {
        char pattern[] = "/tmp/vek-fuzz-settings-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::filesystem::path(made ? made : "/tmp");
    }();
    const std::filesystem::path file = folder / "settings.ini";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    std::vector<std::string> kept = SettingsFile::linesWithout(SettingsFile::readLines(file), {"video="});
    kept.insert(kept.begin(), "video=60");
    if (SettingsFile::rewrite(file, kept) && SettingsFile::readLines(file) != kept) std::abort();
}

void quickSave(const std::string& bytes) {
    QuickSave::SavedPlace place;
    if (QuickSave::parsePlace(bytes, place) < 7) return;
    QuickSave::SavedPlace back;
    if (QuickSave::parsePlace(QuickSave::formatPlace(place), back) != 7 || back.area != place.area ||
        back.entrance != place.entrance || back.life != place.life || back.weapon != place.weapon) {
        std::abort();
    }
}

void cameraPoints(const std::string& bytes) {
    size_t start = 0;
    while (start <= bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string value;
        FreeCamera::parseIniLine(std::string_view(bytes).substr(start, end - start), &value);
        FreeCamera::parsePoint(value);
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0: settings(bytes); break;
        case 1: quickSave(bytes); break;
        case 2: cameraPoints(bytes); break;
    }
    return 0;
}

// The settings file: any bytes as its contents. The game hooks' readers must
// take every line, and a rewrite that drops the video line must keep every
// other line, in order, with what it held.

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "fuzz/fuzz_guest.h"
#include "port/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path folder = [] {
        char pattern[] = "/tmp/vek-fuzz-settings-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::filesystem::path(made ? made : "/tmp");
    }();
    const std::filesystem::path file = folder / "settings.ini";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::vector<std::string> lines = SettingsFile::readLines(file);
    std::vector<std::string> kept = SettingsFile::linesWithout(lines, {"video="});
    kept.insert(kept.begin(), "video=60");
    if (SettingsFile::rewrite(file, kept) && SettingsFile::readLines(file) != kept) std::abort();
    return 0;
}

#include "port/settings_file.h"

#include <cstdio>
#include <fstream>

#include "platform/env_switch.h"

namespace SettingsFile {

std::filesystem::path path() {
    if (platform::envIsNonEmpty("VEK_IMPOSTAZIONI")) return platform::envValue("VEK_IMPOSTAZIONI");
    return "settings.ini";
}

std::vector<std::string> readLines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::vector<std::string> linesWithout(const std::vector<std::string>& lines,
                                      std::initializer_list<std::string_view> keys) {
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        bool owned = false;
        for (const std::string_view key : keys) owned = owned || line.starts_with(key);
        if (!owned) kept.push_back(line);
    }
    return kept;
}

bool rewrite(const std::filesystem::path& file, const std::vector<std::string>& lines) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    if (fs::exists(status) && (status.permissions() & fs::perms::owner_write) == fs::perms::none) return false;

    fs::path beside = file;
    beside += ".new";
    {
        std::ofstream out(beside, std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines) out << line << '\n';
        out.flush();
        if (!out) {
            out.close();
            fs::remove(beside, error);
            return false;
        }
    }
    // Read back before the rename: what replaces the file must be what was meant.
    if (readLines(beside) != lines) {
        fs::remove(beside, error);
        return false;
    }
    fs::rename(beside, file, error);
    if (error) {
        fs::remove(beside, error);
        return false;
    }
    return true;
}

}  // namespace SettingsFile

#include "port/settings_file.h"

#include <cstdio>
#include <optional>

#include "platform/env_switch.h"
#include "platform/regular_file.h"
#include "port/checked_file.h"

namespace SettingsFile {

std::filesystem::path path() {
    if (platform::envIsNonEmpty("VEK_IMPOSTAZIONI")) return platform::envValue("VEK_IMPOSTAZIONI");
    return "settings.ini";
}

Contents read(const std::filesystem::path& file) {
    Contents contents;
    std::error_code error;
    // A link that leads nowhere counts as missing too: a rewrite creates
    // the file it leads to.
    if (!std::filesystem::exists(file, error) && !error) return contents;
    std::string why;
    const std::optional<std::string> text = platform::readRegularFile(file.string(), kMaxBytes, &why);
    if (!text) {
        contents.refused = true;
        contents.why = why;
        return contents;
    }
    size_t start = 0;
    while (start < text->size()) {
        size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        contents.lines.emplace_back(*text, start, end - start);
        start = end + 1;
    }
    return contents;
}

std::vector<std::string> readLines(const std::filesystem::path& file) { return read(file).lines; }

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
    if (read(file).refused) return false;

    std::string contents;
    for (const std::string& line : lines) contents += line + '\n';
    return checked_file::replace(file, contents);
}

}  // namespace SettingsFile

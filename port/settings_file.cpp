/*
 * Loads the settings file as lines and writes a whole new set of lines back. An owner of some keys
 * takes readLines, drops its old lines with linesWithout, adds its new ones and hands the result
 * to rewrite.
 */
#include "port/settings_file.h"

#include <cstdio>

#include "platform/env_switch.h"
#include "platform/regular_file.h"
#include "port/checked_file.h"

namespace SettingsFile {

std::filesystem::path path() {
    if (platform::envIsNonEmpty("VEK_IMPOSTAZIONI")) return platform::envValue("VEK_IMPOSTAZIONI");
    return "settings.ini";
}

// A link that leads nowhere counts as missing too: a rewrite creates the
// file it leads to.
Contents read(const std::filesystem::path& file) {
    checked_file::settle(file);
    return platform::readTextLines(file.string(), kMaxBytes);
}

std::vector<std::string> readLines(const std::filesystem::path& file) { return read(file).lines; }

std::vector<std::string> linesWithout(const std::vector<std::string>& lines,
                                      std::initializer_list<std::string_view> keys) {
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        bool owned = false;
        // This is a plain prefix match, so a key needs its "=": "se" would also drop "sentinel=1",
        // and an empty key drops every line.
        for (const std::string_view key : keys) owned = owned || line.starts_with(key);
        if (!owned) kept.push_back(line);
    }
    return kept;
}

bool rewrite(const std::filesystem::path& file, const std::vector<std::string>& lines, std::string* why) {
    // Only the refusal matters here; the lines just read are not merged into the new ones.
    const Contents now = read(file);
    if (now.refused) {
        if (why) *why = "not read: " + now.why;
        return false;
    }
    std::string contents;
    for (const std::string& line : lines) contents += line + '\n';
    return checked_file::replace(file, contents, why);
}

}  // namespace SettingsFile

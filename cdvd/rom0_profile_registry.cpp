/*
 * Keeps the table of rom0: files for the current executable and answers lookups from it.
 * Configuring first resets the table, then lets the scoring pick a profile and copies its files
 * in. Storing and looking up both go through rom0FileKey, so a name matches in any spelling which
 * that function folds together.
 */
#include "cdvd/rom0_profile_registry.h"

#include "cdvd/rom0_profile_scoring.h"

namespace {
// The ROM version string: no terminating zero, no line end.
constexpr std::string_view kRomverKey = "romver";
constexpr std::string_view kRomverText = "0200AC20040614";

std::string profileTitle(const RomProfile& profile) { return profile.label + ":" + profile.name; }
}  // namespace

Rom0ProfileRegistry::Rom0ProfileRegistry() { resetFiles(); }

void Rom0ProfileRegistry::resetFiles() {
    files_.clear();
    files_.emplace(std::string(kRomverKey), std::vector<uint8_t>(kRomverText.begin(), kRomverText.end()));
}

bool Rom0ProfileRegistry::configureForElf(const Rom0ElfInfo& info, std::string* error) {
    // The temporary list lives until the call returns, which covers the pointers the choice holds
    // into it.
    return configureFromProfiles(registeredProfiles(), info, error);
}

bool Rom0ProfileRegistry::configureFromProfiles(const std::vector<RomProfile>& profiles,
                                                const Rom0ElfInfo& info, std::string* error) {
    // Resetting before the choice means that a tie or no fit leaves no files or names of an
    // earlier profile.
    resetFiles();
    profileName_.clear();
    profileLabel_.clear();

    const RomProfileChoice choice = chooseRomProfile(profiles, info);
    if (choice.best && choice.tie) {
        if (error) {
            *error = "ambiguous ROM profiles '" + profileTitle(*choice.best) + "' and '" +
                     profileTitle(*choice.tie) + "'";
        }
        return false;
    }
    if (choice.best) {
        // Assignment replaces an existing entry, so a profile file whose key is "romver" takes the
        // place of the built-in text.
        for (const auto& [name, bytes] : choice.best->files) files_[rom0FileKey(name)] = bytes;
        profileName_ = choice.best->name;
        profileLabel_ = choice.best->label;
    }
    // No fitting profile also counts as success, with both profile names left empty.
    return true;
}

bool Rom0ProfileRegistry::readFile(std::string_view name, std::vector<uint8_t>& out) const {
    const auto it = files_.find(rom0FileKey(name));
    if (it == files_.end()) {
        out.clear();
        return false;
    }
    out = it->second;
    return true;
}

bool Rom0ProfileRegistry::fileSize(std::string_view name, size_t& size) const {
    const auto it = files_.find(rom0FileKey(name));
    size = it == files_.end() ? 0 : it->second.size();
    return it != files_.end();
}

bool Rom0ProfileRegistry::hasFile(std::string_view name) const { return files_.count(rom0FileKey(name)) != 0; }

#pragma once
// The in-memory rom0: files and the ROM profiles that add files for one
// executable. The table always holds ROMVER; after each executable load the
// best-fitting registered profile installs its files on top.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

using Rom0FileMap = std::unordered_map<std::string, std::vector<uint8_t>>;

// A named set of ROM files tied to one executable. Empty / 0 criteria fit any.
struct RomProfile {
    std::string name;
    std::string label;    // descriptive name, shown before the name in messages
    std::string elfName;  // executable file name, compared without regard to case
    uint32_t entryPoint = 0;
    uint32_t crc = 0;     // CRC-32 of the executable file
    Rom0FileMap files;    // file name -> bytes
};

// What the loader knows of the executable.
struct Rom0ElfInfo {
    std::string elfName;  // the text after the last '/' or '\'
    uint32_t entryPoint = 0;
    uint32_t crc = 0;     // 0 when the CRC was not computed
};

// The normalised key of a rom0: file name: "rom0:" prefix and leading
// separators dropped, '\' turned into '/', lower case.
std::string rom0FileKey(std::string_view name);

class Rom0ProfileRegistry {
public:
    Rom0ProfileRegistry();

    // Empties the table and stores ROMVER alone.
    void resetFiles();

    // Rebuilds the table for an executable from the process-wide profile list.
    // False (error text set, table holding ROMVER alone) when the best score is tied.
    bool configureForElf(const Rom0ElfInfo& info, std::string* error = nullptr);
    // The same choice over a given profile list.
    bool configureFromProfiles(const std::vector<RomProfile>& profiles, const Rom0ElfInfo& info,
                               std::string* error = nullptr);

    bool readFile(std::string_view name, std::vector<uint8_t>& out) const;
    bool fileSize(std::string_view name, size_t& size) const;
    bool hasFile(std::string_view name) const;

    const Rom0FileMap& files() const { return files_; }
    const std::string& profileName() const { return profileName_; }
    const std::string& profileLabel() const { return profileLabel_; }

    // Appends to the process-wide profile list (checks nothing, keeps duplicates).
    static void registerProfile(RomProfile profile);
    // A copy of the process-wide profile list, in registration order.
    static std::vector<RomProfile> registeredProfiles();

private:
    Rom0FileMap files_;
    std::string profileName_;
    std::string profileLabel_;
};

// Card folders, card paths and their host paths.

#include <string>
#include <system_error>
#include <vector>

#include "runtime/guest_path.h"
#include "runtime/host_root.h"
#include "cdvd/memory_card.h"
#include "runtime/runtime_paths.h"
#include "runtime/guest_address.h"

namespace fs = std::filesystem;

namespace ps2_stubs {

namespace {

// Folder names double as the match in mcHostFolder, which compares in lower case, so both must
// stay lower case.
const char* const kPort0FolderName = "mc0";
const char* const kPort1FolderName = "mc1";

// The configured card root wins, then "mc0" below the base folder, then "mc0" below the current
// directory. When the current directory can't be read, the result stays the relative path "mc0".
fs::path port0Folder() {
    const RuntimePaths paths = RuntimePaths::get();
    if (!paths.memoryCardRoot.empty()) return paths.memoryCardRoot.lexically_normal();
    if (!paths.baseFolder.empty()) return (paths.baseFolder / kPort0FolderName).lexically_normal();
    std::error_code ec;
    const fs::path current = fs::current_path(ec);
    if (ec) return fs::path(kPort0FolderName);
    return (current / kPort0FolderName).lexically_normal();
}

bool startsWithCardDevice(std::string_view text) {
    if (text.size() < 4) return false;
    const std::string prefix = asciiLower(text.substr(0, 4));
    return prefix == "mc0:" || prefix == "mc1:";
}

}  // namespace

fs::path mcHostFolder(int32_t port) {
    const fs::path first = port0Folder();
    if (port <= 0) return first;
    // A root such as "/saves/" ends in a separator and has no last name to build on, so the second
    // card goes inside it, as "/saves/mc1".
    if (!first.has_filename()) return (first / kPort1FolderName).lexically_normal();
    const std::string name = first.filename().string();
    // For port 1, "/data/MC0" gives its sibling "/data/mc1", while "/data/card" gives
    // "/data/card_slot1".
    if (asciiLower(name) == kPort0FolderName) return (first.parent_path() / kPort1FolderName).lexically_normal();
    return (first.parent_path() / (name + "_slot" + std::to_string(port))).lexically_normal();
}

std::string mcJoinGuestPath(std::string_view currentDirectory, std::string_view guestPath) {
    std::string text(guestPath);
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    std::string_view rest = text;
    // The digit in the prefix is dropped unread; the port is chosen by the caller's own argument.
    if (startsWithCardDevice(rest)) rest.remove_prefix(4);

    std::vector<std::string> parts;
    // Without a leading slash the path is relative, even after a device prefix: from "/A/B",
    // "mc0:..\C" gives "/A/C".
    if (rest.empty() || rest.front() != '/') parts = splitGuestPathComponents(currentDirectory);
    for (std::string& component : splitGuestPathComponents(rest)) {
        if (component == ".") continue;
        if (component == "..") {
            // At the card's root there is nothing left to drop, so ".." stays there.
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(std::move(component));
    }

    std::string cardPath;
    for (const std::string& component : parts) cardPath += "/" + component;
    return cardPath.empty() ? std::string("/") : cardPath;
}

bool mcHostPathFor(int32_t port, std::string_view cardPath, fs::path& hostPath) {
    hostPath.clear();
    const std::vector<std::string> parts = splitGuestPathComponents(cardPath);
    // A colon in the first component would be a device or drive name, which is no place on the
    // card; hostPath stays empty.
    if (!parts.empty() && parts.front().find(':') != std::string::npos) return false;
    std::string relative;
    for (const std::string& component : parts) {
        // Separators go only between components, so the text never starts with a slash and stays
        // relative to the card folder.
        if (!relative.empty()) relative += '/';
        relative += component;
    }
    // Also refuses "..", a drive or a symbolic link that leads out of the card.
    return resolveBelowHostRoot(mcHostFolder(port), relative, hostPath);
}

std::string mcReadGuestString(uint8_t* rdram, uint32_t address, PS2Runtime* reader) {
    return readGuestString(rdram, reader, address, kMcGuestStringMax);
}

}  // namespace ps2_stubs

/*
 * Splits guest paths into a kind, a device name and a path on that device, and maps them to host
 * paths. parseGuestPath does the splitting, and both module naming and host resolution work on its
 * record. For resolution the kind selects one of the caller's roots, and resolveBelowHostRoot then
 * applies the confinement and letter-case rules. The functions keep no state between calls.
 */
#include "runtime/guest_path.h"

#include <array>

#include "runtime/host_root.h"
#include "runtime/runtime_paths.h"

namespace {

// The prefix is compared with lower-cased text, so a capital letter in it would never match. Its
// length is also the number of characters cut from the original text.
struct DevicePrefix {
    std::string_view prefix;  // lower case, with the colon
    int32_t kind;
    std::string_view device;
};

// Tested in this order at position 0, without regard to case.
constexpr std::array<DevicePrefix, 6> kDevicePrefixes{{
    {"host0:", kGuestPathHost, "host0"},
    {"host:", kGuestPathHost, "host"},
    {"cdrom0:", kGuestPathDisc, "cdrom0"},
    {"cdrom:", kGuestPathDisc, "cdrom"},
    {"mc0:", kGuestPathMemoryCard, "mc0"},
    {"rom0:", kGuestPathRom, "rom0"},
}};

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The separator after the colon is required: "C:/x" matches, while "C:x" does not and ends as an
// unknown device in parseGuestPath.
bool isNativeDrivePath(std::string_view text) {
    return text.size() >= 3 && isAsciiLetter(text[0]) && text[1] == ':' &&
           (text[2] == '\\' || text[2] == '/');
}

// Separators to '/', leading '/' dropped, an ISO9660 version (";digits") cut.
std::string cleanDevicePath(std::string_view rest) {
    std::string path(rest);
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    // Every leading separator has to go, because normalizeBelowRoot refuses a path that starts
    // with one. A path made only of separators becomes empty, which stands for the device's root.
    const size_t firstKept = path.find_first_not_of('/');
    path.erase(0, firstKept == std::string::npos ? path.size() : firstKept);

    // Only the last semicolon counts, and only digits, at least one, may follow it: "A.BIN;1"
    // becomes "A.BIN", while "A.BIN;" and "A.BIN;1b" stay whole.
    const size_t semicolon = path.rfind(';');
    if (semicolon != std::string::npos && semicolon + 1 < path.size() &&
        path.find_first_not_of("0123456789", semicolon + 1) == std::string::npos) {
        path.erase(semicolon);
    }
    return path;
}

// The result points into the caller's roots, so it is valid only as long as they are.
const std::filesystem::path* rootForKind(int32_t kind, const HostPathRoots& roots) {
    switch (kind) {
        case kGuestPathHost: return &roots.hostRoot;
        case kGuestPathDisc: return &roots.discFilesRoot;
        case kGuestPathMemoryCard: return &roots.memoryCardRoot;
        default: return nullptr;
    }
}

}  // namespace

GuestPath parseGuestPath(std::string_view text) {
    GuestPath parsed;
    if (text.empty()) return parsed;

    const std::string lower = asciiLower(text);
    for (const DevicePrefix& entry : kDevicePrefixes) {
        if (lower.starts_with(entry.prefix)) {
            parsed.kind = entry.kind;
            parsed.device = std::string(entry.device);
            // Cut from the original text, not the lower-cased copy, so the guest's letter case
            // survives. Lower-casing keeps the length, so the prefix size fits both.
            parsed.path = cleanDevicePath(text.substr(entry.prefix.size()));
            return parsed;
        }
    }
    if (isNativeDrivePath(text)) {
        parsed.kind = kGuestPathNative;
        parsed.device = "native";
        parsed.path = std::string(text);
        return parsed;
    }
    // A colon still present here belongs to no known device, as in "mc1:/X", and the record goes
    // back with kind 0 and empty strings. Text without a colon is taken as a disc path.
    if (text.find(':') != std::string_view::npos) return parsed;

    parsed.kind = kGuestPathDisc;
    parsed.device = "cdrom0";
    parsed.path = cleanDevicePath(text);
    return parsed;
}

GuestPath parseGuestPath(const char* text, size_t length) {
    // A view must not be built from a null pointer with a nonzero length.
    if (!text) return GuestPath{};
    return parseGuestPath(std::string_view(text, length));
}

bool guestDeviceIsReadOnly(const GuestPath& path) {
    return path.kind == kGuestPathDisc || path.kind == kGuestPathRom;
}

std::string moduleBaseName(const GuestPath& path) {
    if (path.kind == kGuestPathUnknown) return {};
    std::string name = path.path;
    // Device paths already use '/', but native drive paths keep their backslashes, and the search
    // for the last separator looks for '/' alone.
    for (char& c : name) {
        if (c == '\\') c = '/';
    }
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    name = asciiLower(name);
    // At least one character must remain, so a file named just ".irx" keeps its name.
    // "cdrom0:\MODULES\SIO2MAN.IRX;1" loses its version while parsing, then its folder, case and
    // extension, and gives "sio2man".
    if (name.size() >= 5 && name.ends_with(".irx")) name.resize(name.size() - 4);
    return name;
}

std::string moduleNameFromPath(std::string_view text) { return moduleBaseName(parseGuestPath(text)); }

bool resolveGuestHostPath(const GuestPath& parsed, const HostPathRoots& roots,
                          std::filesystem::path& hostPath) {
    hostPath.clear();
    const std::filesystem::path* root = rootForKind(parsed.kind, roots);
    if (!root) return false;  // unknown device, rom0: (in memory) and drive-letter paths
    return resolveBelowHostRoot(*root, parsed.path, hostPath);
}

bool resolveGuestHostPath(std::string_view guestPath, const HostPathRoots& roots,
                          std::filesystem::path& hostPath) {
    return resolveGuestHostPath(parseGuestPath(guestPath), roots, hostPath);
}

namespace ps2_syscalls {

HostPathRoots copyHostPathRoots() {
    const RuntimePaths paths = RuntimePaths::get();
    return HostPathRoots{paths.hostRoot, paths.discFilesRoot, paths.memoryCardRoot};
}

}  // namespace ps2_syscalls

namespace ps2_stubs {

std::vector<std::string> splitGuestPathComponents(std::string_view text) {
    std::vector<std::string> components;
    size_t start = 0;
    // A trailing separator leaves start equal to the size; that last pass finds an empty piece and
    // stops. "a//b/" gives "a" and "b".
    while (start <= text.size()) {
        const size_t end = text.find_first_of("/\\", start);
        const size_t stop = end == std::string_view::npos ? text.size() : end;
        if (stop > start) components.emplace_back(text.substr(start, stop - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return components;
}

}  // namespace ps2_stubs

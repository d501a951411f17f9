#pragma once
// Guest device paths (cdrom0:\DATA\FILE.BIN;1, host0:log.txt, mc0:/SAVE/icon.sys,
// rom0:ROMVER) parsed into a record, and turned into host paths below the
// three configured host folders. Resolution refuses anything that would leave
// its root and finds each component without regard to letter case.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Device kinds of a parsed guest path.
enum GuestPathKind : int32_t {
    kGuestPathUnknown = 0,
    kGuestPathHost = 1,
    kGuestPathDisc = 2,
    kGuestPathMemoryCard = 3,
    kGuestPathRom = 4,
    kGuestPathNative = 5,
};

struct GuestPath {
    int32_t kind = kGuestPathUnknown;
    std::string device;  // "host0", "host", "cdrom0", "cdrom", "mc0", "rom0", "native"; "" for kind 0
    std::string path;    // the path on the device, in the case the guest gave it
};

// The host folders the guest devices live in.
struct HostPathRoots {
    std::filesystem::path hostRoot;        // host: and host0:
    std::filesystem::path discFilesRoot;   // cdrom0:, cdrom: and paths without a device
    std::filesystem::path memoryCardRoot;  // mc0:
};

// Never fails: an empty text, or an unknown device, gives kind 0.
GuestPath parseGuestPath(const char* text, size_t length);
GuestPath parseGuestPath(std::string_view text);

// The disc and rom0: devices cannot be written: no open for writing, create,
// truncate, remove, mkdir or rmdir there.
bool guestDeviceIsReadOnly(const GuestPath& path);

// The key under which IOP modules are named: the lower-case file name
// without ".irx"; "" for kind 0.
std::string moduleBaseName(const GuestPath& path);
std::string moduleNameFromPath(std::string_view text);

// The host path of a guest path below its device's root (see cdvd/host_root.h
// for the confinement and case rules). False, with hostPath empty, for
// unknown devices, rom0:, drive-letter paths, an empty root and any path
// that would leave its root. No file is created; existing folders are read
// only to match letter case and to follow symbolic links.
bool resolveGuestHostPath(std::string_view guestPath, const HostPathRoots& roots,
                          std::filesystem::path& hostPath);
bool resolveGuestHostPath(const GuestPath& parsed, const HostPathRoots& roots,
                          std::filesystem::path& hostPath);

namespace ps2_syscalls {
// The three roots copied from RuntimePaths at each call.
HostPathRoots copyHostPathRoots();
}  // namespace ps2_syscalls

namespace ps2_stubs {
// The pieces between '\' and '/' separators, empty pieces dropped;
// "." and ".." are kept.
std::vector<std::string> splitGuestPathComponents(std::string_view text);
}  // namespace ps2_stubs

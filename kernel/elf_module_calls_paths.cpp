// Host paths of the ELF parts and the cleaned form of module paths.

#include <filesystem>
#include <system_error>

#include "runtime/guest_path.h"
#include "runtime/host_root.h"
#include "kernel/elf_module_calls.h"
#include "runtime/runtime_paths.h"

namespace fs = std::filesystem;

namespace ps2_syscalls {

namespace {

fs::path currentFolder() {
    std::error_code error;
    fs::path folder = fs::current_path(error);
    return error ? fs::path() : folder;
}

// The configured root, else the base folder, else the current folder (or ".").
fs::path rootOrFallback(const fs::path& configured, const fs::path& baseFolder) {
    if (!configured.empty()) return configured;
    if (!baseFolder.empty()) return baseFolder;
    const fs::path current = currentFolder();
    return current.empty() ? fs::path(".") : current;
}

fs::path memoryCardRoot(const RuntimePaths& paths) {
    if (!paths.memoryCardRoot.empty()) return paths.memoryCardRoot;
    if (!paths.baseFolder.empty()) return paths.baseFolder / "mc0";
    const fs::path current = currentFolder();
    return current.empty() ? fs::path("mc0") : current / "mc0";
}

bool hasParentComponent(std::string_view path) {
    for (const std::string& component : ps2_stubs::splitGuestPathComponents(path)) {
        if (component == "..") return true;
    }
    return false;
}

}  // namespace

std::string normalizeModulePath(std::string_view path) {
    std::string cleaned(path);
    for (char& c : cleaned) {
        if (c == '\\') c = '/';
    }
    const size_t semicolon = cleaned.find(';');
    if (semicolon != std::string::npos && semicolon + 1 < cleaned.size() &&
        cleaned.find_first_not_of("0123456789", semicolon + 1) == std::string::npos) {
        cleaned.erase(semicolon);
    }
    const size_t firstKept = cleaned.find_first_not_of('/');
    cleaned.erase(0, firstKept == std::string::npos ? cleaned.size() : firstKept);
    return cleaned;
}

std::string resolveElfHostPath(const std::string& guestPath) {
    if (guestPath.empty()) return {};
    const GuestPath parsed = parseGuestPath(guestPath);
    const RuntimePaths paths = RuntimePaths::get();
    fs::path root;
    switch (parsed.kind) {
        case kGuestPathHost: root = rootOrFallback(paths.hostRoot, paths.baseFolder); break;
        case kGuestPathDisc: root = rootOrFallback(paths.discFilesRoot, paths.baseFolder); break;
        case kGuestPathMemoryCard: root = memoryCardRoot(paths); break;
        default: return {};  // native, ROM and unknown devices
    }
    const std::string relative = normalizeModulePath(parsed.path);
    if (hasParentComponent(relative)) return {};
    // Letter case is matched against the host folders, and a symbolic link
    // may not lead out of the root.
    fs::path hostPath;
    if (!resolveBelowHostRoot(root, relative, hostPath)) return {};
    return hostPath.lexically_normal().string();
}

}  // namespace ps2_syscalls

#include "cdvd/loose_file_index.h"

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "cdvd/cd_state.h"
#include "runtime/host_root.h"

namespace fs = std::filesystem;

namespace ps2_stubs {

namespace {

// A path with a drive letter, one that begins at a root, or one with a ".."
// component is looked for only in the indexes, which hold files below the root.
bool mayBeWalked(const std::string& normalized) {
    if (normalized.empty() || normalized[0] == '/') return false;
    const char first = normalized[0];
    const bool letter = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
    if (letter && normalized.size() >= 2 && normalized[1] == ':') return false;
    size_t begin = 0;
    while (begin <= normalized.size()) {
        size_t end = normalized.find('/', begin);
        if (end == std::string::npos) end = normalized.size();
        if (normalized.compare(begin, end - begin, "..") == 0) return false;
        begin = end + 1;
    }
    return true;
}

bool isRegularFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::string fileNameOf(const std::string& normalized) {
    const size_t slash = normalized.rfind('/');
    return slash == std::string::npos ? normalized : normalized.substr(slash + 1);
}

// A regular file of the walk, links counted by what they point to; a link
// whose target lies outside the root is left out.
bool indexableFile(const fs::directory_entry& entry, const fs::path& canonicalRoot) {
    std::error_code ec;
    if (!entry.is_regular_file(ec) || ec) return false;
    if (!entry.is_symlink(ec)) return true;
    const fs::path target = fs::canonical(entry.path(), ec);
    return !ec && pathIsWithin(target, canonicalRoot);
}

}  // namespace

void rebuildLooseIndexes(CdState& state, const std::string& root) {
    std::unordered_map<std::string, std::string> leaf;
    std::unordered_map<std::string, std::string> loose;
    std::error_code ec;
    const fs::path rootPath(root);
    if (fs::is_directory(rootPath, ec)) {
        const fs::path canonicalRoot = fs::canonical(rootPath, ec);
        fs::recursive_directory_iterator walk(rootPath, fs::directory_options::skip_permission_denied, ec);
        // An error of the walk ends it; what was met so far stays indexed.
        for (; !ec && walk != fs::recursive_directory_iterator(); walk.increment(ec)) {
            const fs::directory_entry& entry = *walk;
            if (!indexableFile(entry, canonicalRoot)) continue;
            const std::string hostPath = entry.path().string();
            leaf.emplace(asciiLower(entry.path().filename().string()), hostPath);
            const std::string relative = entry.path().lexically_relative(rootPath).generic_string();
            if (relative.empty()) continue;
            try {
                loose.emplace(cdLoosePathKeyFromRelative(relative), hostPath);
            } catch (const std::runtime_error&) {
                // A name made only of blanks has no key.
            }
        }
    }
    std::lock_guard<std::mutex> lock(state.panelMutex);
    state.leafIndex = std::move(leaf);
    state.looseIndex = std::move(loose);
    state.leafIndexRoot = root;
    state.leafIndexBuilt = true;
}

std::optional<std::string> findLooseHostFile(CdState& state, const std::string& root, const std::string& normalized) {
    if (mayBeWalked(normalized)) {
        // The exact path, else each component matched without regard to case;
        // links leading out of the root are refused.
        fs::path hostPath;
        if (resolveBelowHostRoot(root, normalized, hostPath) && isRegularFile(hostPath)) return hostPath.string();
    }
    if (!state.leafIndexBuilt || state.leafIndexRoot != root) rebuildLooseIndexes(state, root);
    if (const auto it = state.leafIndex.find(asciiLower(fileNameOf(normalized))); it != state.leafIndex.end()) {
        return it->second;
    }
    // A path that normalises to nothing a second time ("cdrom0:cdrom0:") has
    // no loose key: it is not found rather than ending the game thread.
    std::string key;
    try {
        key = cdLoosePathKeyFromRelative(normalized);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
    if (const auto it = state.looseIndex.find(key); it != state.looseIndex.end()) return it->second;
    return std::nullopt;
}

const CdRegisteredFile* registerLooseFile(CdState& state, const std::string& key, const std::string& hostPath,
                                          uint64_t size) {
    const uint64_t sectors = size == 0 ? 1 : (size + kCdSectorSize - 1) / kCdSectorSize;
    const uint32_t base = state.nextPseudoLbn;
    // The numbers must stay below the "no end" mark, so ranges never wrap.
    if (sectors >= static_cast<uint64_t>(kCdNoEndLbn) - base) return nullptr;
    CdRegisteredFile file;
    file.key = key;
    file.hostPath = hostPath;
    file.bytes = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
    file.baseLbn = base;
    file.sectors = static_cast<uint32_t>(sectors);
    const CdRegisteredFile* registered;
    {
        std::lock_guard<std::mutex> lock(state.panelMutex);
        registered = &state.registeredFiles.insert_or_assign(key, std::move(file)).first->second;
    }
    state.nextPseudoLbn = static_cast<uint32_t>(base + sectors + 1);
    return registered;
}

}  // namespace ps2_stubs

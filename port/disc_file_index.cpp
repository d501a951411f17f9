#include "port/disc_file_index.h"

#include <vector>

#include "iop/iso9660_names.h"
#include "platform/regular_file.h"

using kovu::iop::detail::IsoDirectoryEntry;
using kovu::iop::detail::IsoSectorReader;
using kovu::iop::detail::kIsoSectorSize;

namespace {

// One component in the disc names' comparison form; a record's version
// (after its first ';') is dropped first.
std::string componentForm(std::string_view name) {
    const size_t semicolon = name.find(';');
    if (semicolon != std::string_view::npos) name = name.substr(0, semicolon);
    return kovu::iop::detail::normaliseName(name);
}

}  // namespace

namespace GameHooks {

std::string normalizeDiscPath(std::string_view path) {
    const size_t colon = path.find(':');
    if (colon != std::string_view::npos) path = path.substr(colon + 1);
    const size_t semicolon = path.find(';');
    if (semicolon != std::string_view::npos) path = path.substr(0, semicolon);
    std::string out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view component = path.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".") continue;
        out += '/';
        out += componentForm(component);
    }
    return out.empty() ? "/" : out;
}

}  // namespace GameHooks

DiscFileIndex::BuildResult DiscFileIndex::buildFromImage(const std::filesystem::path& image) {
    if (built_) return *built_;
    if (image.empty()) return *(built_ = BuildResult::NoImage);
    // The image is named by the user: a FIFO or a device in its place is no
    // image, and is never waited on.
    const platform::RegularFile file = platform::RegularFile::open(image.string());
    if (!file.isOpen()) return *(built_ = BuildResult::NotIso9660);
    const IsoSectorReader read = [&](uint32_t sector, uint8_t* out) {
        const uint64_t at = uint64_t(sector) * kIsoSectorSize;
        return platform::readAt(file.descriptor(), out, kIsoSectorSize, off_t(at)) == ssize_t(kIsoSectorSize);
    };
    return buildFromReader(read);
}

DiscFileIndex::BuildResult DiscFileIndex::buildFromReader(const IsoSectorReader& read) {
    if (built_) return *built_;
    const auto root = kovu::iop::detail::readIsoRoot(read);
    if (!root) return *(built_ = BuildResult::NotIso9660);
    walkDirectory(read, *root, "", 0);
    return *(built_ = BuildResult::Built);
}

void DiscFileIndex::walkDirectory(const IsoSectorReader& read, const IsoDirectoryEntry& directory,
                                  const std::string& prefix, int depth) {
    if (depth > kMaxDepth || !walked_.insert(directory.extent).second) return;
    std::vector<IsoDirectoryEntry> folders;
    // A damaged record ends this folder's walk; what came before it stays.
    kovu::iop::detail::forEachIsoChild(read, directory, [&](const IsoDirectoryEntry& child) {
        const std::string key = prefix + "/" + componentForm(child.identifier);
        entries_[key] = DiscFileEntry{child.extent, child.size, child.directory};  // the last record wins
        if (child.directory) folders.push_back(child);
        return true;
    });
    // Folders are walked after the whole directory, so that a later record
    // of the same name has already replaced an earlier one.
    for (const IsoDirectoryEntry& folder : folders) {
        const std::string key = prefix + "/" + componentForm(folder.identifier);
        const auto it = entries_.find(key);
        if (it == entries_.end() || !it->second.isDirectory || it->second.lsn != folder.extent) continue;
        walkDirectory(read, folder, key, depth + 1);
    }
}

std::optional<DiscFileEntry> DiscFileIndex::find(const std::string& lookupPath) const {
    const auto it = entries_.find(lookupPath);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

#pragma once
// DiscFileIndex: every file and folder of a disc image's ISO9660 tree by its
// lookup path, read in one walk from the primary volume descriptor. The
// game's disc search answers from it.
//
// A path's lookup form: what follows a device's ':', cut at the first ';',
// '\\' read as '/', empty and '.' components dropped, each component in the
// disc names' one comparison form (upper case, no version), joined by '/'
// after a leading '/'. Records are indexed in the same form, so a file
// recorded as "NAME.;1" is found as "NAME" when that form drops a lone
// trailing dot.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "iop/iso9660_records.h"

struct DiscFileEntry {
    uint32_t lsn = 0;   // first 2,048-byte sector of the extent
    uint32_t size = 0;  // bytes
    bool isDirectory = false;
};

class DiscFileIndex {
public:
    // Folders deeper than this below the root are not walked.
    static constexpr int kMaxDepth = 8;

    enum class BuildResult { Built, NoImage, NotIso9660 };

    // Walks the image's tree (once per index; later calls answer Built or
    // the first failure without reading). The image is read only inside its
    // own length.
    BuildResult buildFromImage(const std::filesystem::path& image);
    // The same over any sector reader (tests and fuzzing).
    BuildResult buildFromReader(const kovu::iop::detail::IsoSectorReader& read);

    // The entry of a path already in lookup form.
    std::optional<DiscFileEntry> find(const std::string& lookupPath) const;
    size_t entryCount() const { return entries_.size(); }
    const std::map<std::string, DiscFileEntry>& entries() const { return entries_; }

private:
    void walkDirectory(const kovu::iop::detail::IsoSectorReader& read,
                       const kovu::iop::detail::IsoDirectoryEntry& directory, const std::string& prefix, int depth);

    std::map<std::string, DiscFileEntry> entries_;
    std::set<uint32_t> walked_;  // extents of folders already walked: a loop is walked once
    std::optional<BuildResult> built_;
};

namespace GameHooks {
// The lookup form of a path the game names ("cdrom0:\\DATA\\FILE.BIN;1" gives
// "/DATA/FILE.BIN"; an empty path gives "/").
std::string normalizeDiscPath(std::string_view path);
}  // namespace GameHooks

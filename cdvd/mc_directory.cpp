// sceMcGetDir: a card folder listed as 64-byte directory entries made up
// from the host folder behind it. Names, sizes and times come from the host
// entries, the attributes are fixed, and "." and ".." come first. The whole
// folder is read and sorted on every call; maxent only limits what is copied.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "cdvd/fio_date_time.h"
#include "runtime/host_root.h"
#include "cdvd/memory_card.h"
#include "cdvd/memory_card_directory.h"
#include "cdvd/memory_card_state.h"
#include "runtime/guest_range.h"
#include "runtime/r5900_context.h"
#include "runtime/runtime_log.h"

namespace fs = std::filesystem;

namespace ps2_stubs {

namespace {

// Builds a card listing in two stages. The first resolves the game's argument against the port's
// current directory, decides whether it names a folder or a pattern, and collects finished
// entries; the second, in the handler, trims the count to the caller's limit and copies that many
// entries to guest memory. The card mutex is held from the port check until the result is
// recorded, so the current directory cannot change in between under the same lock.
constexpr size_t kSizeOffset = 16;
constexpr size_t kAttributesOffset = 20;
constexpr size_t kNameOffset = 32;
static_assert(sizeof(McDirEntry) == kMcDirEntrySize, "entries are copied back to back");

struct HostEntry {
    std::string name;
    std::string sortKey;  // the name in ASCII lower case
    bool isFolder = false;
    uint64_t size = 0;
    int64_t time = 0;
};

int64_t lastWriteSeconds(const fs::path& path, int64_t fallback) {
    std::error_code ec;
    const fs::file_time_type written = fs::last_write_time(path, ec);
    if (ec) return fallback;
    // The file clock may count from another epoch than the system clock, so the time is converted
    // before its seconds are taken.
    const auto system = std::chrono::file_clock::to_sys(written);
    return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
}

// The host folder's entries sorted by lower-cased name. An entry that cannot
// be read is skipped; an error while reading ends the reading.
std::vector<HostEntry> readHostFolder(const fs::path& folder, int64_t now) {
    std::vector<HostEntry> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return entries;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        // Kept apart from ec, which steers the walk: a failure on one entry must not end the
        // reading of the others.
        std::error_code entryError;
        const fs::file_status status = it->status(entryError);
        if (entryError) continue;
        HostEntry entry;
        entry.name = it->path().filename().string();
        entry.sortKey = asciiLower(entry.name);
        entry.isFolder = fs::is_directory(status);
        if (!entry.isFolder) {
            const uintmax_t size = it->file_size(entryError);
            // A file whose size cannot be read is still listed, with size 0.
            entry.size = entryError ? 0 : size;
        }
        entry.time = lastWriteSeconds(it->path(), now);
        entries.push_back(std::move(entry));
    }
    // The host gives entries in no fixed order. Names that differ only in case, such as "Save" and
    // "save", have equal keys, so the exact name decides and the listing comes out the same each
    // time.
    std::sort(entries.begin(), entries.end(), [](const HostEntry& a, const HostEntry& b) {
        return a.sortKey != b.sortKey ? a.sortKey < b.sortKey : a.name < b.name;
    });
    return entries;
}

bool isFolderAt(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// The entries of a card path or pattern, or -4 when its folder is missing;
// card mutex held.
int32_t listCardFolder(McCardState& state, int32_t port, const std::string& argument,
                       std::vector<McDirEntry>& entries) {
    mcEnsureCardFolder(port);
    const std::string cardPath =
        mcJoinGuestPath(state.ports[port].currentDirectory, argument.empty() ? std::string(".") : argument);
    // Drops the leading '/'. The joined path must hold at least that one character, as substr(1)
    // throws on an empty string.
    const std::string relative = cardPath.substr(1);
    const size_t lastSlash = relative.rfind('/');
    // "/SAVE/icon*" splits into parent "SAVE" and last "icon*"; "/icon*" has an empty parent,
    // which stands for the card's root.
    const std::string parent = lastSlash == std::string::npos ? std::string() : relative.substr(0, lastSlash);
    const std::string last = lastSlash == std::string::npos ? relative : relative.substr(lastSlash + 1);

    // A path without wildcards that names a folder lists that folder whole.
    bool wholeFolder = false;
    if (cardPath.find_first_of("*?") == std::string::npos) {
        fs::path named;
        wholeFolder = mcHostPathFor(port, cardPath, named) && isFolderAt(named);
    }
    const std::string& folderPart = wholeFolder ? relative : parent;
    // If "/SAVE" is a folder, its contents are listed with "*". If not, "SAVE" becomes a pattern
    // within the root, so a plain file yields one entry and an unknown name yields 0 entries, not
    // an error. An empty last part, as for the root, also means "*".
    const std::string pattern = wholeFolder || last.empty() ? std::string(1, '*') : last;

    fs::path folder;
    if (!mcHostPathFor(port, "/" + folderPart, folder) || !isFolderAt(folder)) return kMcNoEntry;

    // One time serves "." and ".." and any host entry whose own time cannot be read.
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    // The dot entries must pass the pattern too: "*" lists both, "icon*" neither.
    mcMatchDirPattern(entries, ".", pattern, now);
    mcMatchDirPattern(entries, "..", pattern, now);
    for (const HostEntry& host : readHostFolder(folder, now)) {
        // Unlike the sorting, the match respects letter case.
        if (!mcWildcardMatch(host.name, pattern)) continue;
        entries.push_back(mcFillDirEntry(host.name, host.isFolder, host.size, host.time));
    }
    // Capped before the cast, because a negative count would read as an error code.
    return static_cast<int32_t>(std::min<size_t>(entries.size(), INT32_MAX));
}

}  // namespace

// The entry starts zeroed, so a short name is zero-padded and fields not set here read 0. The same
// time fills both stamps, at offsets 0 and 8. A folder's size is stored as 0.
McDirEntry mcFillDirEntry(std::string_view name, bool isFolder, uint64_t size, int64_t secondsSinceEpoch) {
    McDirEntry entry{};
    const std::array<uint8_t, 8> stamp = encodePs2DateTime(secondsSinceEpoch);
    std::memcpy(entry.data(), stamp.data(), stamp.size());
    std::memcpy(entry.data() + 8, stamp.data(), stamp.size());
    const uint32_t size32 = isFolder ? 0 : static_cast<uint32_t>(size);
    std::memcpy(entry.data() + kSizeOffset, &size32, sizeof(size32));
    const uint16_t attributes = isFolder ? kMcFolderAttributes : kMcFileAttributes;
    std::memcpy(entry.data() + kAttributesOffset, &attributes, sizeof(attributes));
    std::memcpy(entry.data() + kNameOffset, name.data(), std::min(name.size(), kMcDirNameBytes));
    return entry;
}

// Greedy matching that returns only to the last '*', without recursion. For "abcb" and "a*b", the
// star first takes nothing and 'b' matches too early; the star then grows to "b" and "bc", and the
// final 'b' ends both texts.
bool mcWildcardMatch(std::string_view name, std::string_view pattern) {
    size_t n = 0;
    size_t p = 0;
    size_t star = std::string_view::npos;  // the last '*' met
    size_t starName = 0;                   // where the name stood when it was met
    while (n < name.size()) {
        // Tested before the literal comparison, so a '*' in the pattern acts as a wildcard even
        // where the name has a '*' itself.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            starName = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;  // the last '*' takes one more character
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // With the name used up, only stars may remain: "ab*" matches "ab", "ab?" does not.
    return p == pattern.size();
}

// Serves "." and "..", which the host's directory iterator leaves out.
bool mcMatchDirPattern(std::vector<McDirEntry>& entries, std::string_view name, std::string_view pattern,
                       int64_t secondsSinceEpoch) {
    if (!mcWildcardMatch(name, pattern)) return false;
    entries.push_back(mcFillDirEntry(name, true, 0, secondsSinceEpoch));
    return true;
}

void sceMcGetDir(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    const int32_t port = ctx->s32(kRegA0);
    const int32_t slot = ctx->s32(kRegA1);
    const std::string argument = mcReadGuestString(rdram, ctx->u32(kRegA2));
    const int32_t maxent = ctx->s32(kRegT0);
    const uint32_t table = ctx->u32(kRegT1);
    int32_t result;
    {
        McCardState& state = mcCardState();
        std::lock_guard<std::mutex> lock(state.mutex);
        result = mcCheckPort(state, port, slot);
        if (result == 0) {
            std::vector<McDirEntry> entries;
            result = listCardFolder(state, port, argument, entries);
            // Errors pass through untouched. With 5 entries and maxent 3 the result is 3; a maxent
            // of 0 or less gives 0, yet a missing folder still reports its error.
            if (result >= 0) result = maxent > 0 ? std::min(result, maxent) : 0;
            // With a null table nothing is copied, but the count still stands as the result.
            if (result > 0 && table != 0) {
                // Sized from the trimmed count, which never exceeds entries.size(), so the copy
                // stays within the vector.
                const size_t bytes = static_cast<size_t>(result) * kMcDirEntrySize;
                if (uint8_t* host = guest_range::guestRangeToHost(rdram, table, bytes)) {
                    std::memcpy(host, entries.data(), bytes);  // the entries lie back to back
                } else {
                    result = kMcRefused;
                }
            }
        }
        // Refusals are recorded as well. The game must take the outcome from this record, since v0
        // is 0 either way.
        state.record(kMcCmdGetDir, result);
    }
    RUNTIME_LOG("[MC] GetDir port=%d '%s' maxent=%d -> result=%d\n", port, argument.c_str(), maxent, result);
    ctx->setV0(0);
}

}  // namespace ps2_stubs

/*
 * Answers the guest's disc-file search from one process-wide index. A search copies the name out
 * of guest memory, turns it into lookup form and, holding the index's mutex, builds the index if
 * no search has tried yet and copies the entry out. The guest record and v0 are written after the
 * lock is released. The test reset takes the same mutex.
 */
#include "port/disc_file_search.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "port/disc_file_index.h"
#include "runtime/guest_range.h"
#include "runtime/r5900_context.h"
#include "runtime/runtime_paths.h"

namespace GameHooks {
namespace {

constexpr size_t kMaxNameBytes = 256;
constexpr size_t kRecordBytes = 32;
constexpr size_t kRecordNameBytes = 16;
constexpr uint32_t kLoggedSearches = 64;

struct ProcessIndex {
    std::mutex mutex;  // the one-time build and every lookup
    DiscFileIndex index;
    bool built = false;
};

ProcessIndex& processIndex() {
    static ProcessIndex instance;
    return instance;
}

std::atomic<uint32_t> searchesLogged{0};

void buildOnce(ProcessIndex& process) {
    if (process.built) return;
    // Set before the attempt, so a missing or unreadable image is reported once and not opened
    // again by later searches.
    process.built = true;
    const std::filesystem::path image = RuntimePaths::get().discImagePath;
    switch (process.index.buildFromImage(image)) {
        case DiscFileIndex::BuildResult::NoImage:
            std::fprintf(stderr, "[vek] nessuna immagine del disco: sceCdSearchFile non trova niente\n");
            break;
        case DiscFileIndex::BuildResult::NotIso9660:
            std::fprintf(stderr, "[vek] immagine del disco non leggibile come ISO9660\n");
            break;
        case DiscFileIndex::BuildResult::Built:
            std::printf("[vek] indice del disco letto: %zu voci\n", process.index.entryCount());
            std::fflush(stdout);
            break;
    }
}

void put32(uint8_t* out, uint32_t value) {
    // Low byte first, whatever the host's order or the address's alignment: 0x00012345 becomes 45
    // 23 01 00.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

void resetDiscFileIndexForTest() {
    ProcessIndex& process = processIndex();
    std::lock_guard<std::mutex> lock(process.mutex);
    process.index = DiscFileIndex{};
    process.built = false;
    searchesLogged.store(0);
}

void searchDiscFile(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
    ctx->pc = ctx->u32(kRegRa);
    const uint32_t recordAddress = ctx->u32(kRegA0);
    const guest_range::StringExtent text = guest_range::guestStringExtent(rdram, ctx->u32(kRegA1), kMaxNameBytes);
    // Unreadable text becomes an empty name, whose lookup form "/" is the root folder, so the
    // search fails.
    const std::string name = text.host ? std::string(reinterpret_cast<const char*>(text.host), text.length) : "";
    const std::string lookup = normalizeDiscPath(name);

    DiscFileEntry found;
    bool isFound = false;
    {
        ProcessIndex& process = processIndex();
        std::lock_guard<std::mutex> lock(process.mutex);
        buildOnce(process);
        if (const auto entry = process.index.find(lookup); entry && !entry->isDirectory) {
            found = *entry;
            isFound = true;
        }
    }
    // fetch_add answers the count before this search, so counts 0 to 63 are printed.
    if (searchesLogged.fetch_add(1) < kLoggedSearches) {
        std::printf("[vek] sceCdSearchFile \"%s\" -> %s lsn=%u size=%u\n", name.c_str(),
                    isFound ? "trovato" : "NON trovato", found.lsn, found.size);
        std::fflush(stdout);
    }

    // The whole record must lie in guest memory; one that would run past it is not written.
    uint8_t* record = recordAddress != 0 ? guest_range::guestRangeToHost(rdram, recordAddress, kRecordBytes) : nullptr;
    if (!isFound || record == nullptr) {
        ctx->setV0(0);
        return;
    }
    std::memset(record, 0, kRecordBytes);
    put32(record, found.lsn);
    put32(record + 4, found.size);
    // "/DATA/FILE.BIN" gives "FILE.BIN;1": the lookup form has dropped the version, so one is put
    // back.
    const std::string recordName = lookup.substr(lookup.rfind('/') + 1) + ";1";
    // Those 10 bytes leave six zeros from the memset in the 16-byte field; a longer name is cut at
    // 16, and bytes 24 to 31 stay zero.
    std::memcpy(record + 8, recordName.data(), std::min(recordName.size(), kRecordNameBytes));
    ctx->setV0(1);
}

}  // namespace GameHooks

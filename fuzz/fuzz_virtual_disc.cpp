// The virtual disc and ISO 9660 reading. Mode 0 reads any bytes as a disc
// image: the lookup of a few paths must end, reading no sector it was not
// given. Mode 1 lays out an entry tree drawn from the input and looks every
// entry up again through the generated sectors: each must be found with its
// own extent, size and kind.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_guest.h"
#include "iop/iso9660_names.h"
#include "iop/iso9660_records.h"
#include "iop/virtual_disc.h"

namespace {

using namespace kovu::iop::detail;

void readImage(vekfuzz::FuzzInput& in) {
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) paths.emplace_back(in.bytes(in.u8() % 64));
    const std::string_view image = in.rest();
    const IsoSectorReader read = [&](uint32_t sector, uint8_t* out) {
        std::memset(out, 0, kIsoSectorSize);
        const uint64_t at = uint64_t(sector) * kIsoSectorSize;
        if (at >= image.size()) return sector < 1024;  // a short image reads zeros a little past its end
        std::memcpy(out, image.data() + at, std::min<uint64_t>(kIsoSectorSize, image.size() - at));
        return true;
    };
    for (const std::string& path : paths) findIsoPath(read, path);
    if (const auto root = readIsoRoot(read)) {
        forEachIsoChild(read, *root, [](const IsoDirectoryEntry&) { return true; });
    }
}

void roundTrip(vekfuzz::FuzzInput& in) {
    std::vector<VirtualDiscEntry> entries(1);
    entries[0].directory = 1;
    std::vector<std::set<std::string>> lookupNames(1);  // per entry: its children's lookup forms
    std::vector<std::string> paths(1);
    const int count = in.u8() % 48;
    for (int i = 0; i < count && in.left() > 0; ++i) {
        std::vector<uint64_t> directories;
        for (uint64_t e = 0; e < entries.size(); ++e) {
            if (entries[e].directory) directories.push_back(e);
        }
        const uint64_t parent = directories[in.u8() % directories.size()];
        const bool directory = (in.u8() & 1) != 0;
        const std::string hostName(in.bytes(in.u8() % 48));
        const auto imageName = makeImageName(hostName, !directory);
        if (!imageName || imageName->find('/') != std::string::npos) continue;
        const std::string lookup = normaliseName(*imageName);
        if (lookup.empty() || lookup == "." || lookup == ".." || !lookupNames[parent].insert(lookup).second) continue;
        VirtualDiscEntry entry;
        entry.imageName = *imageName;
        entry.parent = parent;
        entry.directory = directory ? 1 : 0;
        entry.size = directory ? 0 : in.u32() % (1u << 20);
        entries.push_back(entry);
        lookupNames.emplace_back();
        paths.push_back(paths[parent] + "/" + *imageName);
        entries[parent].children.push_back(entries.size() - 1);
    }
    for (VirtualDiscEntry& entry : entries) {
        std::sort(entry.children.begin(), entry.children.end(), [&](uint64_t a, uint64_t b) {
            return compareImageNames(entries[a].imageName, entries[b].imageName) < 0;
        });
    }
    VirtualDisc disc;
    if (!disc.layout(entries)) return;
    const IsoSectorReader read = [&](uint32_t sector, uint8_t* out) {
        return disc.readSector(sector, out, [](VirtualDiscEntry&, uint64_t, uint8_t* data, size_t length) {
            std::memset(data, 0, length);
            return true;
        });
    };
    for (size_t e = 0; e < entries.size(); ++e) {
        const VirtualDiscEntry& laid = disc.entries()[e];
        const auto found = findIsoPath(read, paths[e]);
        if (!found || found->extent != laid.firstSector || found->size != laid.size ||
            found->directory != (laid.directory != 0)) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vekfuzz::FuzzInput in(data, size);
    if (in.u8() % 2 == 0) {
        readImage(in);
    } else {
        roundTrip(in);
    }
    return 0;
}

// The disc file index walk: any bytes read as a disc image. The walk must
// end, reading no sector outside the image, and every indexed path must be
// rooted at '/' and found again.

#include <cstdlib>
#include <cstring>

#include "iop/iso9660_records.h"
#include "port/disc_file_index.h"

using kovu::iop::detail::IsoSectorReader;
using kovu::iop::detail::kIsoSectorSize;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view image(reinterpret_cast<const char*>(data), size);
    const IsoSectorReader read = [&](uint32_t sector, uint8_t* out) {
        const uint64_t at = uint64_t(sector) * kIsoSectorSize;
        if (at + kIsoSectorSize > image.size()) return false;
        std::memcpy(out, image.data() + at, kIsoSectorSize);
        return true;
    };
    DiscFileIndex index;
    index.buildFromReader(read);
    for (const auto& [path, entry] : index.entries()) {
        if (path.empty() || path[0] != '/' || !index.find(path)) std::abort();
        (void)entry;
    }
    return 0;
}

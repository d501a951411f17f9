// IRX modules of any bytes: a short file, headers or sections past the end,
// a wrapping section table, relocations pointing outside the file or the
// image, and import tables without their end marker are refused or skipped
// without a byte written outside the module's place in IOP memory.

#include <vector>

#include "fuzz/fuzz_guest.h"
#include "iop/memory.h"
#include "iop/irx_image.h"
#include "iop/irx_import_stub.h"

using namespace kovu::iop::detail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static IopMemory* memory = new IopMemory();
    static unsigned inputs = 0;
    if (++inputs % 256 == 0) memory->reset();  // a reset costs more than a load
    std::vector<IrxFixedRange> fixedImages;
    const std::vector<uint8_t> image(data, data + size);
    const IrxRelocationResult placed = relocate(image, *memory, kModuleArenaBase, fixedImages);
    if (placed.status == IrxStatus::Loaded) {
        // The import-stub scan from a few places inside the placed module.
        for (uint32_t offset = 0; offset < placed.size && offset < 0x400; offset += 0x40) {
            findIrxImportStub(*memory, placed.base + offset);
        }
        findIrxImportStub(*memory, placed.entry);
    }
    return 0;
}

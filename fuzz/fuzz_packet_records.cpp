// The GIF and VIF1 packet-building handlers over packet records of any
// contents: positions, bases and open tags that point anywhere, including
// the last bytes of RDRAM and of the scratchpad, never write outside guest
// memory, and a record that cannot be read is left alone.

#include "fuzz/fuzz_guest.h"
#include "graphics/handlers.h"

namespace {

// Record addresses: ordinary, straddling the end of RDRAM, at the end of the scratchpad.
constexpr uint32_t kRecordPlaces[] = {0x00130000, 0x01FFFFF0, 0x01FFFFE8, 0x70003FF0, 0x70003FE8, 0x80130000};
// Pointer values the record's fields start from.
constexpr uint32_t kPointerBases[] = {0x00140000, 0x01FFFF00, 0x70003F00, 0x00000000, 0xFFFFFF00, 0x3FFFFF00};

constexpr GuestFunction kHandlers[] = {
    ps2_stubs::sceGifPkInit,        ps2_stubs::sceGifPkReset,       ps2_stubs::sceGifPkCnt,
    ps2_stubs::sceGifPkEnd,         ps2_stubs::sceGifPkRef,         ps2_stubs::sceGifPkOpenGifTag,
    ps2_stubs::sceGifPkCloseGifTag, ps2_stubs::sceGifPkAddGsAD,     ps2_stubs::sceGifPkAddGsData,
    ps2_stubs::sceGifPkReserve,     ps2_stubs::sceGifPkTerminate,   ps2_stubs::sceGifPkRefLoadImage,
    ps2_stubs::sceVif1PkInit,       ps2_stubs::sceVif1PkReset,      ps2_stubs::sceVif1PkCnt,
    ps2_stubs::sceVif1PkEnd,        ps2_stubs::sceVif1PkCall,       ps2_stubs::sceVif1PkAlign,
    ps2_stubs::sceVif1PkOpenDirectCode, ps2_stubs::sceVif1PkCloseDirectCode, ps2_stubs::sceVif1PkOpenGifTag,
    ps2_stubs::sceVif1PkCloseGifTag, ps2_stubs::sceVif1PkAddGsAD,   ps2_stubs::sceVif1PkReserve,
    ps2_stubs::sceVif1PkTerminate,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vekfuzz::FuzzGuest& guest = vekfuzz::fuzzGuest();
    vekfuzz::FuzzInput in(data, size);
    uint8_t* scratchpad = guest.runtime().memory.getScratchpad();
    while (in.left() > 0) {
        const uint8_t op = in.u8();
        const uint32_t record = kRecordPlaces[in.u8() % std::size(kRecordPlaces)];
        if ((op & 0x80) != 0) {
            // Fill the record's six fields from pointer bases plus small offsets.
            for (uint32_t field = 0; field < 6; ++field) {
                const uint32_t value = kPointerBases[in.u8() % std::size(kPointerBases)] + (in.u32() & 0x1FF);
                uint8_t bytes[4];
                for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
                const uint32_t at = record + field * 4;
                if ((at & 0x7FFFC000u) == 0x70000000u) {
                    const uint32_t offset = at & 0x3FFFu;
                    for (uint32_t i = 0; i < 4 && offset + i < 0x4000 && scratchpad != nullptr; ++i) {
                        scratchpad[offset + i] = bytes[i];
                    }
                } else {
                    guest.put(at, std::string_view(reinterpret_cast<const char*>(bytes), 4));
                }
            }
        }
        const uint32_t a1 = in.u32(), a2 = in.u32(), a3 = in.u32(), t0 = in.u32();
        // The image chain's length is kept modest so that one input stays fast.
        const uint32_t t1 = in.u32() & 0x3FFFF;
        guest.call(kHandlers[(op & 0x7F) % std::size(kHandlers)], {record, a1, a2, a3, t0, t1});
    }
    return 0;
}

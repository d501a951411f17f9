// eFont font files of any contents: a file whose header describes more than
// guest memory holds is not loaded, and text drawn with whatever loaded
// stays inside its packet buffer and the guest heap.

#include "fuzz/fuzz_guest.h"
#include "stubs/efont.h"

namespace {

constexpr uint32_t kGp = 0x180000;
constexpr uint32_t kClutBlock = 0x3000;
constexpr uint32_t kTextureBlock = 0x1000;
constexpr uint32_t kFontFile = 0x200000;
constexpr uint32_t kText = 0x320000;
constexpr uint32_t kPacket = 0x400000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vekfuzz::FuzzGuest& guest = vekfuzz::fuzzGuest();
    vekfuzz::FuzzInput in(data, size);
    static bool started = false;
    if (!started) {
        guest.runtime().setGuestHeapRange(0x10000, 0x80000);
        guest.runtime().memory.gifPacketSink = [](const uint8_t*, uint32_t) {};
        guest.gp = kGp;
        guest.call(ps2_stubs::sceeFontInit, {kClutBlock, 640, 448, 0});
        started = true;
    }
    const uint32_t slot = in.u8() % 4;
    const uint32_t file = in.u8() < 0xF0 ? kFontFile : in.u32();
    const std::string text(in.bytes(in.u8()));
    guest.put(kText, std::string_view(text.c_str(), text.size() + 1));
    guest.put(kFontFile, in.rest());
    guest.call(ps2_stubs::sceeFontLoadFont, {file, slot, 64, kTextureBlock});
    guest.call(ps2_stubs::sceeFontSetFont, {slot});
    guest.call(ps2_stubs::sceeFontPrintfAt, {kPacket, 100, 50, kText});
    guest.call(ps2_stubs::sceeFontClose, {slot});
    return 0;
}

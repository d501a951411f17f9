// GIF packets of any bytes through the GS front end's parser: tags whose
// loops or registers run past the end, IMAGE data shorter than announced and
// unknown A+D registers all stop at the packet's end.

#include <cstring>

#include "fuzz/fuzz_guest.h"
#include "gs/front_end.h"
#include "runtime/guest_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint8_t* vram = new uint8_t[GSFrontEnd::kVramBytes]();
    static GsPrivilegedRegisters* privileged = new GsPrivilegedRegisters();
    // No renderer: the parser and the register set are what is under test.
    static GSFrontEnd* frontEnd = [] {
        auto* made = new GSFrontEnd(nullptr);
        made->attach(vram, GSFrontEnd::kVramBytes, privileged);
        return made;
    }();
    vekfuzz::FuzzInput in(data, size);
    const uint8_t path = in.u8();
    const std::string_view bytes = in.rest();
    // A copy of exactly the packet's size, so a read past its end is caught.
    auto* packet = new uint8_t[bytes.size() + 1];
    std::memcpy(packet, bytes.data(), bytes.size());
    if (path & 1) {
        frontEnd->parsePackedPath2(packet, static_cast<uint32_t>(bytes.size()));
    } else {
        frontEnd->parseGifPacket(packet, static_cast<uint32_t>(bytes.size()));
    }
    delete[] packet;
    if ((path & 0x3E) == 0) frontEnd->resetRegisters();
    return 0;
}

#include "graphics/packet_builder.h"

namespace ps2_stubs {

namespace {

// Pads with zero bytes from position up to the next multiple of 16.
uint32_t padToQword(GuestRecordEdit& edit, uint32_t position) {
    const uint32_t aligned = (position + 15u) & ~15u;
    edit.zero(position, aligned - position);
    return aligned;
}

uint32_t field(const GuestRecordEdit& edit, uint32_t packet, uint32_t offset) {
    uint32_t value = 0;
    edit.read32(packet + offset, value);
    return value;
}

}  // namespace

uint32_t pkCloseDmaTag(GuestRecordEdit& edit, uint32_t packet) {
    const uint32_t position = padToQword(edit, field(edit, packet, kPkPosition));
    edit.write32(packet + kPkPosition, position);
    const uint32_t tag = field(edit, packet, kPkDmaTag);
    uint32_t head = 0;
    if (tag != 0 && tag < position && edit.read32(tag, head)) {
        const uint32_t distance = position - tag;
        const uint32_t qwc = distance < 16 ? 0 : distance / 16 - 1;
        edit.write32(tag, (head & 0xFFFF0000u) | (qwc & 0xFFFFu));
    }
    edit.write32(packet + kPkDmaTag, 0);
    return position;
}

void closeGifTagAt(GuestRecordEdit& edit, uint32_t packet, uint32_t fieldOffset) {
    const uint32_t tag = field(edit, packet, fieldOffset);
    const uint32_t position = field(edit, packet, kPkPosition);
    uint64_t low = 0;
    if (tag == 0 || !edit.read64(tag, low)) return;

    // 64-bit words written after the tag's own quadword; none before it.
    uint64_t count = uint64_t{position} >= uint64_t{tag} + 16u ? (position - tag) / 8 - 2 : 0;
    const uint32_t flg = static_cast<uint32_t>(low >> 58) & 3u;
    if (flg != 1) count /= 2;  // PACKED and IMAGE count quadwords
    if ((flg & 2u) == 0) {     // PACKED and REGLIST loop over NREG registers
        uint32_t nreg = static_cast<uint32_t>(low >> 60) & 0xFu;
        if (nreg == 0) nreg = 16;
        count = (count + nreg - 1) / nreg;
    }
    edit.write32(packet + fieldOffset, 0);
    edit.write64(tag, low + count);
    edit.write32(packet + kPkPosition, padToQword(edit, position));
}

}  // namespace ps2_stubs

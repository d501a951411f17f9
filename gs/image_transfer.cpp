// Host-to-GS image transfers that arrive whole: the set-up packet that the
// image-load stub builds (four A+D writes of BITBLTBUF, TRXPOS, TRXREG and
// TRXDIR, then one IMAGE tag), recognised without tag parsing, and the
// native PATH3 transfer, which brings the four register values directly.

#include <optional>

#include "gs/gif_tag.h"
#include "gs/dll_bridge.h"
#include "gs/front_end.h"

namespace {

constexpr uint32_t kSetupBytes = 96;  // the A+D tag, four A+D words and the IMAGE tag
constexpr uint32_t kImageTagOffset = 80;

// The A+D word n (0-3) after the first tag: value at 16 + 16n, address byte at 24 + 16n.
uint64_t setupValue(const uint8_t* bytes, uint32_t n) { return loadGifWord(bytes + 16 + 16 * n); }
uint8_t setupAddress(const uint8_t* bytes, uint32_t n) { return bytes[24 + 16 * n]; }

}  // namespace

bool GSFrontEnd::matchNativeSetupPacket(const uint8_t* bytes, uint32_t size) {
    if (size < kSetupBytes) return false;
    const GifTag first = GifTag::read(bytes);
    if (first.nloop != 4 || first.flg != kGifPacked || first.nreg != 1 || first.descriptor(0) != 0xE) return false;
    for (uint32_t n = 0; n < 4; ++n) {
        if (setupAddress(bytes, n) != kGsRegBitbltbuf + n) return false;
    }
    const uint64_t trxreg = setupValue(bytes, 2);
    const uint64_t trxdir = setupValue(bytes, 3);
    if ((trxdir & 3) != 0 || (trxreg & 0xFFF) == 0 || ((trxreg >> 32) & 0xFFF) == 0) return false;
    const GifTag image = GifTag::read(bytes + kImageTagOffset);
    if (image.flg != kGifImage || image.nloop == 0) return false;
    const uint32_t imageBytes = image.nloop * 16;
    if (size != kSetupBytes + imageBytes) return false;
    setupImageTransfer(setupValue(bytes, 0), setupValue(bytes, 1), trxreg, trxdir, bytes + kSetupBytes, imageBytes);
    return true;
}

void GSFrontEnd::setupImageTransfer(uint64_t bitbltbuf, uint64_t trxpos, uint64_t trxreg, uint64_t trxdir,
                                    const uint8_t* bytes, uint32_t size) {
    if (bytes == nullptr || size == 0 || !backend_) return;
    writeRegister(kGsRegBitbltbuf, bitbltbuf);
    writeRegister(kGsRegTrxpos, trxpos);
    writeRegister(kGsRegTrxreg, trxreg);
    std::optional<GSHistoryEntry> write;  // the state before the write, when it is recorded
    if (historyRecords(kGsRegTrxdir)) write = historyEntry(kGsHistoryRegisterWrite);
    shared_.transfer.xdir = uint32_t(trxdir & 3);
    backend_->beginTransfer(shared_.transfer);
    recordTransfer();
    if (write) {
        write->reg = kGsRegTrxdir;
        write->value = trxdir;
        pushHistory(*write);
    }
    backend_->writeTransferData(bytes, size);
}

void GSFrontEnd::beginImageTransfer(uint64_t bitbltbuf, uint64_t trxpos, uint64_t trxreg, uint64_t trxdir,
                                    const uint8_t* bytes, uint32_t size) {
    std::lock_guard<std::recursive_mutex> lock(mainLock_);
    GSDllBridge::sendImageTransfer(bitbltbuf, trxpos, trxreg, trxdir, bytes, size);
    setupImageTransfer(bitbltbuf, trxpos, trxreg, trxdir, bytes, size);
}

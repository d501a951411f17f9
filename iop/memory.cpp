#include "iop/memory.h"

#include <algorithm>

namespace kovu::iop::detail {

namespace {

// Holds the IOP's address space: RAM, scratchpad, the SPU2 window and a sparse map of the
// remaining hardware registers, together with the allocator for IOP memory blocks. An access first
// turns its address into a physical one and then picks the region. A byte map beside RAM records
// what has been written, and allocating or freeing a block changes it too. Starting one of two DMA
// channels runs the SPU2 transfer at once and can leave an interrupt request, which
// takeInterruptRequest hands to the caller.
constexpr uint32_t kDmaStart = 1u << 24;
constexpr uint32_t kStatxCore0 = 0x344;
constexpr uint32_t kStatxCore1 = 0x744;
constexpr uint32_t kStatxDmaBit = 0x80;

uint32_t loadWord(const uint8_t* bytes) {
    uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

void storeWord(uint8_t* bytes, uint32_t value) { std::memcpy(bytes, &value, 4); }

// Dividing instead of masking lets this work for alignments that are not powers of two: 20 rounded
// to 12 gives 24. An alignment of 0 is not allowed.
uint64_t roundUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

}  // namespace

IopMemory::IopMemory()
    : ram_(std::make_unique<uint8_t[]>(kRamSize)),
      written_(std::make_unique<uint8_t[]>(kRamSize)),
      scratchpad_(std::make_unique<uint8_t[]>(kScratchpadSize)) {
    reset();
}

void IopMemory::reset() {
    spu2_.reset();
    std::memset(ram_.get(), 0, kRamSize);
    std::memset(written_.get(), 0, kRamSize);
    std::memset(scratchpad_.get(), 0, kScratchpadSize);
    registers_.clear();
    blocks_.clear();
    iStat_ = 0;
    iMask_ = 0;
    iCtrl_ = 1;
    interruptRequest_ = {};
    requestWaiting_ = false;
}

// ---- single accesses --------------------------------------------------------

uint8_t IopMemory::read8(uint32_t address) {
    const uint32_t p = physicalAddress(address);
    if (p < kRamSize) return ram_[p];
    if (inScratchpad(p)) return scratchpad_[p - kScratchpadBase];
    // Registers are read as whole words and the wanted byte is shifted out; byte 2 of a word needs
    // a shift of 16.
    return uint8_t(readRegister32(p & ~3u) >> (8 * (address & 3)));
}

uint16_t IopMemory::read16(uint32_t address) {
    const uint32_t p = physicalAddress(address);
    // This also serves odd addresses. A read at the last RAM byte fails the test and goes byte by
    // byte below, where each byte finds its own region.
    if (p <= kRamSize - 2) return uint16_t(ram_[p] | (ram_[p + 1] << 8));
    if (inSpu2Window(p)) return readSpu2(p);
    return uint16_t(read8(address) | (read8(address + 1) << 8));
}

uint32_t IopMemory::read32(uint32_t address) {
    const uint32_t p = physicalAddress(address);
    if ((address & 3) == 0) {
        if (p <= kRamSize - 4) return loadWord(ram_.get() + p);
        if (inScratchpad(p)) return loadWord(scratchpad_.get() + (p - kScratchpadBase));
        return readRegister32(p);
    }
    return uint32_t(read8(address)) | (uint32_t(read8(address + 1)) << 8) | (uint32_t(read8(address + 2)) << 16) |
           (uint32_t(read8(address + 3)) << 24);
}

void IopMemory::write8Slow(uint32_t address, uint8_t value) {
    const uint32_t p = physicalAddress(address);
    if (p < kRamSize) {
        ram_[p] = value;
        written_[p] = 1;
    } else if (inScratchpad(p)) {
        scratchpad_[p - kScratchpadBase] = value;
    } else if (inSpu2Window(p)) {
        const uint32_t reg = p & 0x1F9007FE;
        const uint16_t old = readSpu2(reg);
        // SPU2 registers are written as halfwords, so the other byte is read back and kept.
        // Writing 0x12 to the odd byte of 0x3456 gives 0x1256.
        const uint16_t merged =
            (address & 1) ? uint16_t((old & 0x00FF) | (value << 8)) : uint16_t((old & 0xFF00) | value);
        writeSpu2(reg, merged);
    } else {
        const uint32_t word = p & ~3u;
        const uint32_t shift = 8 * (address & 3);
        const uint32_t old = readRegister32(word);
        // The other three bytes go back with their current bits. For kIStat, where a write is
        // ANDed in, that leaves their pending bits as they were.
        writeRegister32(word, (old & ~(0xFFu << shift)) | (uint32_t(value) << shift));
    }
}

void IopMemory::write16Slow(uint32_t address, uint16_t value) {
    const uint32_t p = physicalAddress(address);
    if (p <= kRamSize - 2) {
        ram_[p] = uint8_t(value);
        ram_[p + 1] = uint8_t(value >> 8);
        written_[p] = 1;
        written_[p + 1] = 1;
    } else if (inSpu2Window(p)) {
        writeSpu2(p, value);
    } else {
        // Scratchpad and plain registers have no halfword path, so a register here sees two word
        // updates, low byte first.
        write8(address, uint8_t(value));
        write8(address + 1, uint8_t(value >> 8));
    }
}

void IopMemory::write32Slow(uint32_t address, uint32_t value) {
    const uint32_t p = physicalAddress(address);
    if ((address & 3) == 0) {
        if (p <= kRamSize - 4) {
            storeWord(ram_.get() + p, value);
            markWritten(p, 4);
        } else if (inScratchpad(p)) {
            storeWord(scratchpad_.get() + (p - kScratchpadBase), value);
        } else {
            writeRegister32(p, value);
        }
        return;
    }
    // A misaligned word is stored low byte first, and each byte chooses its region by its own
    // address.
    for (uint32_t i = 0; i < 4; ++i) write8(address + i, uint8_t(value >> (8 * i)));
}

// ---- hardware registers -----------------------------------------------------

uint32_t IopMemory::storedRegister(uint32_t physical) const {
    const auto it = registers_.find(physical);
    return it != registers_.end() ? it->second : 0;
}

uint32_t IopMemory::readRegister32(uint32_t physical) {
    if (physical >= kSpu2Base && physical <= kSpu2End) {
        // A word covers two 16-bit SPU2 registers; the lower address is read first and forms the
        // low half.
        const uint16_t low = readSpu2(physical);
        return (uint32_t(readSpu2(physical + 2)) << 16) | low;
    }
    // The map can be searched first because writeRegister32 returns before storing any of the
    // three interrupt registers in it. A register that was never written reads as 0.
    if (const auto it = registers_.find(physical); it != registers_.end()) return it->second;
    switch (physical) {
        case kIStat: return iStat_;
        case kIMask: return iMask_;
        case kICtrl: return iCtrl_;
        default: return 0;
    }
}

void IopMemory::writeRegister32(uint32_t physical, uint32_t value) {
    if (physical >= kSpu2Base && physical <= kSpu2End) {
        writeSpu2(physical, uint16_t(value));
        writeSpu2(physical + 2, uint16_t(value >> 16));
        return;
    }
    switch (physical) {
        case kICtrl: iCtrl_ = value & 1; return;
        case kIMask: iMask_ = value; return;
        // With 0x0B pending, writing 0xFFFFFFFE leaves 0x0A.
        case kIStat: iStat_ &= value; return;  // writing 0 bits acknowledges
        default: break;
    }
    registers_[physical] = value;
    // The block count and address are taken from the map when the start bit arrives, so they have
    // to be written before the control register.
    if ((physical == kDma4Chcr || physical == kDma7Chcr) && (value & kDmaStart) != 0) startSpu2Dma(physical, value);
}

void IopMemory::startSpu2Dma(uint32_t chcrAddress, uint32_t value) {
    const bool core1 = chcrAddress == kDma7Chcr;
    // The whole transfer happens inside this call, so the start bit is never left set for the
    // program to see.
    registers_[chcrAddress] = value & ~kDmaStart;  // the channel reads as finished
    const uint32_t statx = core1 ? kStatxCore1 : kStatxCore0;
    writeSpu2(statx, uint16_t(readSpu2(statx) | kStatxDmaBit));
    const uint32_t bcr = storedRegister(chcrAddress - 4);
    const uint32_t madr = storedRegister(chcrAddress - 8);
    // A zero size or count is taken as 1. A bcr of 0x00020010 means 2 blocks of 16 words, 32 in
    // all.
    const uint32_t blockSize = (bcr & 0xFFFF) != 0 ? (bcr & 0xFFFF) : 1;
    const uint32_t blockCount = (bcr >> 16) != 0 ? (bcr >> 16) : 1;
    const uint32_t words = blockSize * blockCount;  // at most 0xFFFE0001
    const bool complete = spu2_.dmaTransfer(core1 ? 1 : 0, ram_.get(), kRamSize, madr, words, (value & 1) != 0);
    // An interrupt raised by the SPU2 itself is noted even when the transfer does not complete and
    // no DMA request follows.
    requestWaiting_ |= spu2_.interruptPending();
    if (!complete) return;
    interruptRequest_.line = core1 ? 40 : 36;
    // The delay is two per word with a floor of 64: 32 words give 64 and 100 words give 200. The
    // product is 64-bit because twice the largest word count exceeds 32 bits.
    interruptRequest_.delay = words <= 32 ? 64 : uint64_t(words) * 2;
    interruptRequest_.pending = true;
    requestWaiting_ = true;
}

IopMemory::InterruptRequest IopMemory::takeInterruptRequest() {
    // The copy keeps its pending flag while the stored one is cleared. The caller has to test it,
    // since requestWaiting_ may have been set by the SPU2 alone, and line and delay then hold
    // older values.
    const InterruptRequest request = interruptRequest_;
    interruptRequest_.pending = false;
    requestWaiting_ = false;
    return request;
}

// ---- block copies -----------------------------------------------------------

bool IopMemory::readBlock(uint32_t address, void* destination, uint32_t length) const {
    const uint32_t p = physicalAddress(address);
    // Block copies reach RAM only and are refused whole, with nothing copied, when the range does
    // not fit. A null pointer is accepted for length 0.
    if (!inRam(p, length) || (length != 0 && destination == nullptr)) return false;
    if (length != 0) std::memcpy(destination, ram_.get() + p, length);
    return true;
}

bool IopMemory::writeBlock(uint32_t address, const void* source, uint32_t length) {
    const uint32_t p = physicalAddress(address);
    if (!inRam(p, length) || (length != 0 && source == nullptr)) return false;
    if (length != 0) {
        std::memcpy(ram_.get() + p, source, length);
        markWritten(p, length);
    }
    return true;
}

bool IopMemory::zeroBlock(uint32_t address, uint32_t length) {
    const uint32_t p = physicalAddress(address);
    if (!inRam(p, length)) return false;
    if (length != 0) {
        std::memset(ram_.get() + p, 0, length);
        markWritten(p, length);
    }
    return true;
}

bool IopMemory::isWritten(uint32_t address, uint32_t length) const {
    const uint32_t p = physicalAddress(address);
    if (!inRam(p, length)) return false;
    // The map holds 1 for a written byte, so a single 0 in the range makes the answer false.
    return length == 0 || std::memchr(written_.get() + p, 0, length) == nullptr;
}

// The text stops at a zero byte or after maxLength characters, so a string without a terminator is
// cut there.
std::string IopMemory::readString(uint32_t address, uint32_t maxLength) {
    std::string text;
    for (uint32_t i = 0; i < maxLength; ++i) {
        const char c = char(read8(address + i));
        if (c == '\0') break;
        text.push_back(c);
    }
    return text;
}

// ---- block allocator --------------------------------------------------------

uint32_t IopMemory::allocIopBlock(uint32_t size, uint32_t alignment, uint32_t fixedAddress) {
    // Sizes grow to a multiple of 16 and an empty request still takes 16 bytes, so each block has
    // an address of its own.
    const uint64_t n = size == 0 ? 16 : roundUp(size, 16);
    const uint64_t align = alignment < 5 ? 4 : alignment;
    uint64_t pos = 0;
    if (fixedAddress != 0) {
        // A fixed address is used as given, without applying the alignment, and the call returns 0
        // unless that exact range is free.
        pos = fixedAddress;
        if (pos < kAllocatorBase || pos + n > kAllocatorEnd) return 0;
        for (const Block& b : blocks_) {
            // Both ranges exclude their end, so blocks that merely touch do not collide.
            if (pos < uint64_t(b.address) + b.size && b.address < pos + n) return 0;
        }
    } else {
        // First fit needs address order, but blocks_ is kept in order of allocation, so a copy is
        // sorted.
        std::vector<Block> sorted = blocks_;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const Block& a, const Block& b) { return a.address < b.address; });
        pos = roundUp(kAllocatorBase, align);
        for (const Block& b : sorted) {
            // The gap before this block is large enough. With blocks at offsets 0-31 and 64-79
            // from an aligned base, 32 bytes go at offset 32, while 48 bytes go after the second
            // block at 80.
            if (b.address >= pos + n) break;
            const uint64_t end = uint64_t(b.address) + b.size;
            if (end > pos) pos = roundUp(end, align);
        }
        if (pos > kAllocatorEnd || n > kAllocatorEnd - pos) return 0;
    }
    blocks_.push_back({uint32_t(pos), uint32_t(n)});
    // A new block counts as written from the start, though its bytes keep their old contents.
    markWritten(uint32_t(pos), uint32_t(n));
    return uint32_t(pos);
}

bool IopMemory::freeIopBlock(uint32_t address) {
    const auto it =
        std::find_if(blocks_.begin(), blocks_.end(), [address](const Block& b) { return b.address == address; });
    // Only the exact start address of a block frees it; an address inside one is refused.
    if (it == blocks_.end()) return false;
    // Block addresses serve directly as offsets into the map. The RAM contents stay; only their
    // written marks go.
    std::memset(written_.get() + it->address, 0, it->size);
    blocks_.erase(it);
    return true;
}

uint32_t IopMemory::largestFreeBlock() const {
    if (blocks_.empty()) return kAllocatorEnd - kAllocatorBase;
    std::vector<Block> sorted = blocks_;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Block& a, const Block& b) { return a.address < b.address; });
    // cursor is the end of the space covered so far, and each block that starts beyond it closes a
    // gap. Blocks at offsets 0-31 and 64-79 in a range of 1024 bytes leave gaps of 32 and 944, so
    // the answer is 944.
    uint64_t cursor = kAllocatorBase;
    uint64_t largest = 0;
    for (const Block& b : sorted) {
        const uint64_t start = b.address;
        const uint64_t end = start + b.size;
        if (end > cursor) {
            if (start > cursor) largest = std::max(largest, std::min<uint64_t>(start, kAllocatorEnd) - cursor);
            cursor = end;
        }
        // A block that reaches the end of the range leaves no space behind it to compare.
        if (end > kAllocatorEnd - 1) return uint32_t(largest);
    }
    return uint32_t(std::max<uint64_t>(largest, kAllocatorEnd - cursor));
}

std::optional<IopMemory::Block> IopMemory::findBlock(uint32_t address) const {
    for (const Block& b : blocks_) {
        // Any address within the block matches. The first test keeps the unsigned subtraction from
        // wrapping.
        if (b.address <= address && address - b.address < b.size) return b;
    }
    return std::nullopt;
}

}  // namespace kovu::iop::detail

#pragma once
// The DMA half of the graphics data path over one guest memory: channel
// starts, chain walks, the pending transfers of the VIF0, VIF1 and GIF
// channels, the scratchpad channels and the GIF fast paths. The state it
// works on is guest memory's; a DmaPath is only a view of one memory, made
// where it is needed: DmaPath(memory).runPendingTransfers().

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/dma_pending_transfer.h"
#include "runtime/guest_memory.h"

class GSFrontEnd;

class DmaPath {
public:
    explicit DmaPath(GuestMemory& memory) : memory(memory) {}

    // A CHCR write that sets STR: the channel's transfer.
    void startDmaTransfer(uint32_t channelBase, uint32_t control);
    // Appends a normal transfer to the VIF0, VIF1 or GIF list; any other base does nothing.
    void queueDmaTransfer(uint32_t channelBase, uint32_t address, uint32_t qwordCount);
    // Appends the upper 8 bytes of the tag quadword at tagAddress.
    void appendTagPayload(std::vector<uint8_t>& buffer, uint32_t tagAddress);
    // Appends qwordCount quadwords from address, wrapping at the end of its memory.
    void appendQwords(std::vector<uint8_t>& buffer, uint32_t address, uint32_t qwordCount);
    // False when the tag's 16 bytes are not wholly inside RDRAM or the
    // scratchpad or the address does not translate.
    bool readDmaTag(uint32_t tagAddress, DmaTag& tag) const;
    // VIF1 chain statistics; tagAddresses[0] and tagWords[0] are the last tag walked.
    void countCutChain(uint32_t startTagAddress, uint32_t tagCount, size_t byteCount, uint32_t lastTagId,
                       uint64_t lastTagUpper, const uint32_t (&tagAddresses)[4], const uint64_t (&tagWords)[4]);
    // fromSPR and toSPR starts; true when the channel was handled and ended.
    bool runScratchpadTransfer(uint32_t channelBase, uint32_t chcr);
    // Runs and empties the three pending lists, then ends their channels.
    void runPendingTransfers();
    // The GIF fast paths: an image-upload chain, or one END tag of PACKED
    // data, straight to the front end; false, with nothing changed, for any
    // other chain.
    bool gifNativePath3(GSFrontEnd& gs, uint32_t tagAddress, uint32_t chcr);
    bool gifNativePath2(GSFrontEnd& gs, uint32_t tagAddress, uint32_t chcr);
    // Host bytes of [address, address + length) when the span lies wholly in
    // RDRAM or the scratchpad; null otherwise.
    const uint8_t* guestSpan(uint32_t address, uint32_t length) const;
    // The four register values of an image transfer's set-up packet.
    struct ImageSetupValues {
        uint64_t bitbltbuf = 0, trxpos = 0, trxreg = 0, trxdir = 0;
    };
    // The 80-byte set-up packet test of gifNativePath3.
    static bool matchNativeSetupTag(const uint8_t* block, ImageSetupValues& values);

    GuestMemory& memory;

private:
    void walkChannelChain(uint32_t channelBase, uint32_t control);
    void runPendingVifRecords(std::vector<DmaPendingTransfer>& records, bool vif1);
    void sendPendingGifRecord(const DmaPendingTransfer& record);
    bool nativeGifConditions(uint32_t tagAddress, uint32_t chcr, DmaTag& first);
    void finishNativeGif(uint32_t chcr, uint32_t nextTagAddress, uint32_t lastTagField);
};

// Points every entry of memory.graphicsPath at the graphics data path's
// function of the same name.
void installGraphicsPath(GuestMemory& memory);

/*
 * Gathers a DMA source chain into one byte buffer by following its tags from a start address, and
 * returns the registers and tag history a channel start needs afterwards. Guest memory is read
 * through DmaPath, and the walk's outcome goes only into its result. Beside it runs an optional
 * tag log, one per process, whose line budget and first-walk time are shared by all walks through
 * atomics. The log must hear of a walk before it prints, because its delay counts from the first
 * one.
 */
#include "dma/chain_walk.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "dma/path.h"
#include "gs/gif_dump.h"
#include "platform/env_switch.h"
#include "runtime/guest_memory.h"
#include "runtime/io_registers.h"

namespace {

enum TagId : uint32_t { kRefe = 0, kCnt = 1, kNext = 2, kRef = 3, kRefs = 4, kCall = 5, kRet = 6, kEnd = 7 };

// The limit holds for the whole run: a looping chain can reach the byte cap at each start and
// would flood stderr.
constexpr int kMaxCapReports = 16;

// Tag lines of VEK_DMADUMP: a budget for the whole run, printed only once
// VEK_GIFDUMP_DA seconds have passed since the first chain walk.
class TagDump {
public:
    static TagDump& instance() {
        static TagDump dump;
        return dump;
    }

    // Zero stands for "no walk yet", so the exchange succeeds once and later walks leave the
    // stored time alone.
    void noteWalk() {
        if (budget_.load(std::memory_order_relaxed) <= 0) return;
        int64_t expected = 0;
        firstWalkNanos_.compare_exchange_strong(expected, nowNanos());
    }

    void print(uint32_t channel, uint32_t number, uint32_t control, uint32_t tagAddress, uint32_t id,
               uint32_t qwc, uint32_t address, uint32_t irq, uint64_t upper) {
        if (budget_.load(std::memory_order_relaxed) <= 0) return;
        if (nowNanos() - firstWalkNanos_.load() < delayNanos_) return;
        // The subtraction decides, not the load above: with a budget of 1 and two threads, one
        // gets 1 and prints, the other gets 0 and returns.
        if (budget_.fetch_sub(1) <= 0) return;
        std::printf("[dma] ch=%x n=%d chcr=%x tag@%x id=%u qwc=%u addr=%x irq=%d hi=%016llx\n", channel,
                    static_cast<int>(number), control, tagAddress, id, qwc, address, static_cast<int>(irq),
                    static_cast<unsigned long long>(upper));
    }

private:
    TagDump() {
        budget_.store(platform::envCount("VEK_DMADUMP", 0, "no DMA tag lines"));
        // The delay is capped at 1e9 seconds before scaling, so the product, 1e18, still fits in
        // int64_t.
        delayNanos_ = static_cast<int64_t>(std::min(GifDump::delayFromSwitch(), 1e9) * 1e9);
    }
    static int64_t nowNanos() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    std::atomic<int64_t> budget_{0};
    std::atomic<int64_t> firstWalkNanos_{0};
    int64_t delayNanos_ = 0;
};

void reportByteCap(uint32_t channel, uint32_t tagAddress, size_t gathered) {
    static std::atomic<int> reports{0};
    if (reports.fetch_add(1) >= kMaxCapReports) return;
    std::fprintf(stderr, "[dma] ch=%x source chain stopped at tag@%x: %zu bytes gathered, cap %zu\n", channel,
                 tagAddress, gathered, GuestMemory::kMaxChainBytes);
}

}  // namespace

DmaChainResult walkSourceChain(GuestMemory& memory, const DmaChainStart& start) {
    DmaChainResult result;
    result.asr0 = start.asr0;
    result.asr1 = start.asr1;
    result.asp = (start.control >> 4) & 3;
    const bool vifChannel = start.channelBase == io_reg::kDmaVif0 || start.channelBase == io_reg::kDmaVif1;
    // TTE counts on the VIF channels alone; elsewhere the tags' upper halves are not gathered.
    const bool tte = vifChannel && (start.control & 0x40);
    const bool tie = (start.control & 0x80) != 0;
    TagDump& dump = TagDump::instance();
    dump.noteWalk();

    uint32_t current = start.tagAddress;
    while (result.tagsWalked < GuestMemory::kMaxChainTags) {
        DmaTag tag;
        if (!DmaPath(memory).readDmaTag(current, tag)) break;
        const uint32_t qwc = tag.qwc;
        const uint32_t id = tag.id;
        const uint32_t irq = tag.irq;
        const uint32_t address = tag.address;
        const uint64_t upper = tag.upper;
        const uint32_t afterTag = current + 16;
        const uint32_t afterData = afterTag + qwc * 16;

        uint32_t data = afterTag;
        uint32_t next = afterTag;
        bool ended = false;
        switch (id) {
            // next stays just past the tag, so a chain ending on REFE leaves TADR at tag + 16,
            // while END leaves it on the tag itself.
            case kRefe: data = address; ended = true; break;
            case kCnt: next = afterData; break;
            case kNext: next = address; break;
            case kRef:
            case kRefs: data = address; break;
            case kCall:
                next = address;
                // A CALL at 0x1000 with qwc 2 and address 0x2000 sends the data at 0x1010, saves
                // 0x1030 and jumps to 0x2000; a later RET resumes at 0x1030. With both return
                // slots taken, the jump happens but nothing is saved.
                if (result.asp == 0) {
                    result.asr0 = afterData;
                    result.asp = 1;
                } else if (result.asp == 1) {
                    result.asr1 = afterData;
                    result.asp = 2;
                }
                break;
            case kRet:
                if (result.asp == 2) {
                    next = result.asr1;
                    result.asp = 1;
                } else if (result.asp == 1) {
                    next = result.asr0;
                    result.asp = 0;
                } else {
                    // A RET with no saved address ends the chain, though its own data is still
                    // gathered below.
                    next = current;
                    ended = true;
                }
                break;
            default: next = current; ended = true; break;  // end
        }

        // A looping chain must not gather without bound.
        const uint64_t wanted = (tte ? 8u : 0u) + uint64_t{qwc} * 16;
        // Tested before anything is appended, so the buffer never passes the cap; the refused tag
        // is not counted and its address becomes nextTagAddress.
        if (result.bytes.size() + wanted > GuestMemory::kMaxChainBytes) {
            reportByteCap(start.channelBase, current, result.bytes.size());
            result.stoppedAtByteCap = true;
            break;
        }

        ++result.tagsWalked;
        if (!(id == kNext && qwc == 0)) {
            dump.print(start.channelBase, result.tagsWalked, start.control, current, id, qwc, address, irq, upper);
        }
        if (tte) DmaPath(memory).appendTagPayload(result.bytes, current);
        if (qwc > 0) DmaPath(memory).appendQwords(result.bytes, data, qwc);
        result.tagField = tag.tagField;
        for (int i = 3; i > 0; --i) {
            result.tagAddresses[i] = result.tagAddresses[i - 1];
            result.tagWords[i] = result.tagWords[i - 1];
        }
        result.tagAddresses[0] = current;
        result.tagWords[0] = tag.word;
        result.lastId = id;
        result.lastIrq = irq;
        if (id == kRefe) result.lastRefeUpper = upper;

        // Must come before the stop test, so that a chain halted by END, REFE or an interrupt tag
        // under TIE reports where it would continue.
        current = next;
        if (ended || (tie && irq)) break;
    }
    result.nextTagAddress = current;
    return result;
}

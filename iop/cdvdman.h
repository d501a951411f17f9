#pragma once
// kovu::iop::detail::IopCdvdman: the cdvdman library, the IOP's CD/DVD
// access: sector reads, seek, the file search, status queries and the
// completion callback.
//
// One disc serves a run (until the next reset): the disc image the launcher
// named when it opens at the first need, else the virtual disc built from
// the loose disc-file folder. Reads and searches both use it, so a sector
// number found by a search always indexes the layout that is read.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "iop/cpu_context.h"
#include "iop/virtual_disc.h"

namespace kovu::iop {
class IopHost;
}

namespace kovu::iop::detail {

class IopMemory;
class IopThreadManager;

class IopCdvdman {
public:
    static constexpr uint32_t kMaxReadSectors = 1024;
    static constexpr int32_t kReadError = 48;
    static constexpr uint32_t kReasonRead = 1;
    static constexpr uint32_t kReasonSeek = 4;
    static constexpr uint32_t kEventBits = 0x29;
    static constexpr uint32_t kMaxSearchPath = 1024;

    // A completed asynchronous call whose callback is due.
    struct PendingCallback {
        uint32_t function = 0;
        uint32_t gp = 0;
        uint32_t argument = 0;
    };

    IopCdvdman(IopHost& host, IopMemory& memory, IopThreadManager& threads)
        : host_(host), memory_(memory), threads_(threads) {}
    ~IopCdvdman();
    IopCdvdman(const IopCdvdman&) = delete;
    IopCdvdman& operator=(const IopCdvdman&) = delete;

    void reset();
    bool handle(uint32_t exportIndex, IopCpuContext& ctx);
    // The pending completion, cleared by taking it.
    std::optional<PendingCallback> takePendingCallback();

    bool readSectors(uint32_t first, uint32_t count, uint32_t buffer);
    bool searchFile(uint32_t record, uint32_t path);
    int32_t errorCode() const { return error_; }

    // The virtual disc, built on first use; null when it cannot be built.
    VirtualDisc* virtualDisc();
    // One sector of the disc of this run.
    bool readDiscSector(uint32_t sector, uint8_t* destination);

private:
    enum class Source : uint8_t { Undecided, Image, Virtual };

    Source source();
    bool readVirtualSector(uint32_t sector, uint8_t* destination);
    void signalCompletion(uint32_t reason, uint32_t gp);
    uint32_t handleExport50(uint32_t selector, uint32_t address);
    void closeHostFiles();

    IopHost& host_;
    IopMemory& memory_;
    IopThreadManager& threads_;

    uint32_t callback_ = 0;
    uint32_t callbackGp_ = 0;
    PendingCallback pending_;
    bool hasPending_ = false;
    int32_t error_ = 0;
    uint32_t seekPosition_ = 0;
    uint32_t modeValue_ = 0;
    uint32_t storedWord_ = 0;
    uint32_t stored75_ = 0;
    int32_t eventFlag_ = 0;

    Source source_ = Source::Undecided;
    uint64_t imageFile_ = 0;
    bool virtualAttempted_ = false;
    bool virtualBuilt_ = false;
    VirtualDisc disc_;
};

}  // namespace kovu::iop::detail

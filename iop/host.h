#pragma once
// kovu::iop::IopHost: the one interface by which everything on the IOP side
// (the IOP runtime, the high-level services and the IOP emulator) reaches the
// EE side and the host. PS2IopHostAdapter is its one implementation; tests
// give their own.
//
// No operation throws on bad guest input: every failure is a false, zero or
// empty result. Guest addresses are EE addresses under the guest address
// rule (scratchpad 0x70000000-0x70003FFF, also with bit 31; addresses above
// 0x1FFFFFFF with bit 30 set are address 0; the rest is RDRAM & 0x1FFFFFF).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kovu::iop {

// One memory-card call: the operation (0 sceMcInit ... 14 sceMcMkdir) and the
// first five arguments of the SDK function, in the order of its parameters.
struct MemoryCardRequest {
    uint32_t operation = 0;
    int32_t arguments[5] = {0, 0, 0, 0, 0};
};

// Memory-card operation numbers of MemoryCardRequest.
enum MemoryCardOperation : uint32_t {
    kMcOpInit = 0,
    kMcOpGetInfo = 1,
    kMcOpOpen = 2,
    kMcOpClose = 3,
    kMcOpSeek = 4,
    kMcOpRead = 5,
    kMcOpWrite = 6,
    kMcOpFlush = 7,
    kMcOpChdir = 8,
    kMcOpGetDir = 9,
    kMcOpSetFileInfo = 10,
    kMcOpDelete = 11,
    kMcOpFormat = 12,
    kMcOpUnformat = 13,
    kMcOpMkdir = 14,
};

// Levels of IopHost::log; any other value prints as information.
enum IopLogLevel : uint32_t {
    kIopLogInfo = 1,
    kIopLogWarning = 2,
    kIopLogError = 3,
};

// A guest range of sdRemote: the EE address in the low 32 bits, the byte
// length in the high 32 bits.
constexpr uint64_t guestRange(uint32_t address, uint32_t length) {
    return uint64_t(address) | (uint64_t(length) << 32);
}

// The paths of hostPath.
enum HostPathKind : uint32_t {
    kHostPathDiscFiles = 1,
    kHostPathDiscImage = 2,
    kHostPathHostRoot = 3,
    kHostPathMemoryCard = 4,
    // any other kind: the base folder
};

class IopHost {
public:
    virtual ~IopHost() = default;

    // EE guest memory. A range resolves only when it lies in one region
    // (RDRAM or the scratchpad) as one contiguous host span and does not wrap
    // the address space. Length 0 asks whether the address maps and copies
    // nothing; a null buffer with a length fails.
    virtual bool readGuest(uint32_t address, void* destination, size_t length) = 0;
    virtual bool writeGuest(uint32_t address, const void* source, size_t length) = 0;
    virtual bool zeroGuest(uint32_t address, size_t length) = 0;
    // False (physical 0) for a scratchpad address; otherwise true with the
    // RDRAM address (0 for an address above 0x1FFFFFFF with bit 30 set).
    virtual bool translateGuestAddress(uint32_t address, uint32_t& physical) = 0;

    // IOP RAM (2 MB), through the runtime's IOP memory access.
    virtual bool readIop(uint32_t address, void* destination, size_t length) = 0;
    virtual bool writeIop(uint32_t address, const void* source, size_t length) = 0;
    virtual bool zeroIop(uint32_t address, size_t length) = 0;
    virtual bool checkIopRange(uint32_t address, uint32_t& physical) = 0;

    // A fresh, zero-filled block of the RPC buffer pool: kind 1 a 64-byte
    // client block, any other kind a 128-byte server block; 0 when none.
    virtual uint32_t allocRpcBuffer(uint32_t kind) = 0;
    // The guest heap: a block's EE address, 0 on failure.
    virtual uint32_t allocGuest(uint32_t size, uint32_t alignment) = 0;
    virtual void freeGuest(uint32_t address) = 0;

    // The sound library's remote call, passed to the sound-effect player.
    virtual void sdRemote(uint32_t serviceId, uint32_t function, uint64_t sendRange, uint64_t receiveRange) = 0;

    // One of the run's host paths (HostPathKind), in the platform's encoding.
    virtual std::string hostPath(uint32_t kind) = 0;
    // The host path of a guest path below its device's root; "" when none.
    virtual std::string resolveHostPath(std::string_view guestPath) = 0;
    // Read-only host files: handles count from 1; 0 on failure.
    virtual uint64_t openHostFile(std::string_view hostPath) = 0;
    virtual bool hostFileSize(uint64_t handle, uint64_t& size) = 0;
    virtual bool readHostFile(uint64_t handle, uint64_t offset, void* destination, size_t length,
                              size_t& count) = 0;
    virtual void closeHostFile(uint64_t handle) = 0;

    // Runs one memory-card call and answers its recorded result;
    // 0xFFFFFFFF for an operation above 14.
    virtual uint32_t memoryCardRequest(const MemoryCardRequest& request) = 0;

    // Whether the EE address is a guest function of the function table.
    virtual bool isGuestCodeAddress(uint32_t address) = 0;
    // Clears *out when given and answers 0.
    virtual uint32_t unsupportedQuery(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f,
                                      uint32_t* out = nullptr) = 0;
    // An IOP-to-EE SIF command with its payload.
    virtual bool sendSifCommand(uint32_t commandId, const void* source, size_t length) = 0;

    // One flushed line on standard error: "[kovuIOP]", "[kovuIOP:warning]"
    // or "[kovuIOP:error]", a blank and the text.
    virtual void log(uint32_t level, std::string_view text) = 0;
};

}  // namespace kovu::iop

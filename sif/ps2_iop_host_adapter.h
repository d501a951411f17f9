#pragma once
// PS2IopHostAdapter: the EE side's implementation of kovu::iop::IopHost. It
// carries the guest binding: the register context and RDRAM base of the EE
// call that is currently inside the IOP side. Operations on EE memory use
// the bound RDRAM base, else the runtime's own.

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "iop/host.h"

class PS2Runtime;
struct R5900Context;

class PS2IopHostAdapter : public kovu::iop::IopHost {
public:
    explicit PS2IopHostAdapter(PS2Runtime& runtime);
    ~PS2IopHostAdapter() override;
    PS2IopHostAdapter(const PS2IopHostAdapter&) = delete;
    PS2IopHostAdapter& operator=(const PS2IopHostAdapter&) = delete;

    // Binds one EE call for its whole length: locks the adapter, saves the
    // current binding, installs the given context (or none) and RDRAM base
    // under a new token, and restores the saved binding on exit. Nested
    // scopes on one thread restore each other in order.
    class GuestBindingScope {
    public:
        GuestBindingScope(PS2IopHostAdapter& adapter, R5900Context* context, uint8_t* rdram);
        ~GuestBindingScope();
        GuestBindingScope(const GuestBindingScope&) = delete;
        GuestBindingScope& operator=(const GuestBindingScope&) = delete;

        uint64_t token() const { return token_; }

    private:
        std::unique_lock<std::recursive_mutex> lock_;
        PS2IopHostAdapter& adapter_;
        R5900Context* savedContext_;
        uint8_t* savedRdram_;
        uint64_t savedToken_;
        uint64_t token_;
    };

    // --- kovu::iop::IopHost --------------------------------------------------
    bool readGuest(uint32_t address, void* destination, size_t length) override;
    bool writeGuest(uint32_t address, const void* source, size_t length) override;
    bool zeroGuest(uint32_t address, size_t length) override;
    bool translateGuestAddress(uint32_t address, uint32_t& physical) override;
    bool readIop(uint32_t address, void* destination, size_t length) override;
    bool writeIop(uint32_t address, const void* source, size_t length) override;
    bool zeroIop(uint32_t address, size_t length) override;
    bool checkIopRange(uint32_t address, uint32_t& physical) override;
    uint32_t allocRpcBuffer(uint32_t kind) override;
    uint32_t allocGuest(uint32_t size, uint32_t alignment) override;
    void freeGuest(uint32_t address) override;
    void sdRemote(uint32_t serviceId, uint32_t function, uint64_t sendRange, uint64_t receiveRange) override;
    std::string hostPath(uint32_t kind) override;
    std::string resolveHostPath(std::string_view guestPath) override;
    uint64_t openHostFile(std::string_view hostPath) override;
    bool hostFileSize(uint64_t handle, uint64_t& size) override;
    bool readHostFile(uint64_t handle, uint64_t offset, void* destination, size_t length, size_t& count) override;
    void closeHostFile(uint64_t handle) override;
    uint32_t memoryCardRequest(const kovu::iop::MemoryCardRequest& request) override;
    bool isGuestCodeAddress(uint32_t address) override;
    uint32_t unsupportedQuery(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f,
                              uint32_t* out = nullptr) override;
    bool sendSifCommand(uint32_t commandId, const void* source, size_t length) override;
    void log(uint32_t level, std::string_view text) override;

    PS2Runtime& runtime() { return runtime_; }
    // The binding now in force; null / 0 when nothing is bound. Read them
    // while holding a scope (or the adapter's lock).
    R5900Context* boundContext() const { return boundContext_; }
    uint8_t* boundRdram() const { return boundRdram_; }
    uint64_t boundToken() const { return boundToken_; }

    // The host span of a guest range (length > 0): both ends mapped by the
    // guest address rule, in one region and length - 1 bytes apart, without
    // wrapping the 32-bit address space; null otherwise.
    uint8_t* resolveGuestRange(uint32_t address, size_t length);

private:
    // A host file that the IOP side opened for reading, with its size.
    struct HostFileEntry {
        std::FILE* file = nullptr;
        uint64_t size = 0;
    };

    // The bound RDRAM base, else the runtime's; null when neither exists.
    uint8_t* memoryBase();

    PS2Runtime& runtime_;
    std::recursive_mutex mutex_;
    R5900Context* boundContext_ = nullptr;
    uint8_t* boundRdram_ = nullptr;
    uint64_t boundToken_ = 0;
    uint64_t nextToken_ = 1;
    std::mutex hostFilesMutex_;
    std::unordered_map<uint64_t, HostFileEntry> hostFiles_;
    uint64_t nextHostFile_ = 1;
};

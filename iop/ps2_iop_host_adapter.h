#pragma once
// PS2IopHostAdapter: the EE side's implementation of kovu::iop::IopHost. It
// carries the guest binding: the register context and RDRAM base of the EE
// call that is currently inside the IOP side.

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "iop/iop_host.h"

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
    // under a new sequence number, and restores the saved binding on exit.
    // Nested scopes on one thread restore each other in order.
    class GuestBindingScope {
    public:
        GuestBindingScope(PS2IopHostAdapter& adapter, R5900Context* context, uint8_t* rdram);
        ~GuestBindingScope();
        GuestBindingScope(const GuestBindingScope&) = delete;
        GuestBindingScope& operator=(const GuestBindingScope&) = delete;

        uint64_t sequence() const { return sequence_; }

    private:
        std::unique_lock<std::recursive_mutex> lock_;
        PS2IopHostAdapter& adapter_;
        R5900Context* savedContext_;
        uint8_t* savedRdram_;
        uint64_t savedSequence_;
        uint64_t sequence_;
    };

    PS2Runtime& runtime() { return runtime_; }
    // The binding now in force; null / 0 when nothing is bound. Read them
    // while holding a scope (or the adapter's lock).
    R5900Context* boundContext() const { return boundContext_; }
    uint8_t* boundRdram() const { return boundRdram_; }
    uint64_t boundSequence() const { return boundSequence_; }

private:
    // A host file that the IOP side opened for reading, with its size.
    struct HostFileEntry {
        std::FILE* file = nullptr;
        uint64_t size = 0;
    };

    PS2Runtime& runtime_;
    std::recursive_mutex mutex_;
    R5900Context* boundContext_ = nullptr;
    uint8_t* boundRdram_ = nullptr;
    uint64_t boundSequence_ = 0;
    uint64_t nextSequence_ = 1;
    std::mutex hostFilesMutex_;
    std::unordered_map<uint64_t, HostFileEntry> hostFiles_;
};

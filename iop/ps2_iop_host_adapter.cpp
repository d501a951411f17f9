/*
 * Closes the IOP side's remaining host files on destruction and swaps the adapter's guest binding
 * in and out as scopes begin and end.
 */
#include "iop/ps2_iop_host_adapter.h"

PS2IopHostAdapter::PS2IopHostAdapter(PS2Runtime& runtime) : runtime_(runtime) {}

PS2IopHostAdapter::~PS2IopHostAdapter() {
    std::lock_guard<std::mutex> lock(hostFilesMutex_);
    for (auto& [handle, entry] : hostFiles_) {
        if (entry.file) std::fclose(entry.file);
    }
    hostFiles_.clear();
}

// lock_ is the first member declared, so the mutex is held before the bound fields are read.
PS2IopHostAdapter::GuestBindingScope::GuestBindingScope(PS2IopHostAdapter& adapter, R5900Context* context,
                                                        uint8_t* rdram)
    : lock_(adapter.mutex_),
      adapter_(adapter),
      savedContext_(adapter.boundContext_),
      savedRdram_(adapter.boundRdram_),
      savedSequence_(adapter.boundSequence_) {
    // Sequence numbers start at 1 and skip 0 when the counter wraps, so 0
    // always means "nothing bound".
    sequence_ = adapter.nextSequence_++;
    // At the wrap the increment returned 0 and left 1 in the counter; this scope takes 1, so the
    // next must get 2.
    if (sequence_ == 0) {
        sequence_ = 1;
        adapter.nextSequence_ = 2;
    }
    adapter.boundContext_ = context;
    adapter.boundRdram_ = rdram;
    adapter.boundSequence_ = sequence_;
}

// This body runs before lock_ is destroyed, so the old binding is back before another thread can
// enter.
PS2IopHostAdapter::GuestBindingScope::~GuestBindingScope() {
    adapter_.boundContext_ = savedContext_;
    adapter_.boundRdram_ = savedRdram_;
    adapter_.boundSequence_ = savedSequence_;
}

// PS2IopHostAdapter: construction, the guest binding, the log and the
// operations that forward to the runtime (IOP memory, the RPC buffer pool,
// the guest heap, the sound library's remote call, the code-address test).

#include "sif/ps2_iop_host_adapter.h"

#include <mutex>
#include <string>

#include "audio/spu_sfx_player.h"
#include "sif/rpc_pool.h"
#include "sif/commands.h"
#include "sif/rpc_tables.h"
#include "runtime/ps2_runtime.h"

PS2IopHostAdapter::PS2IopHostAdapter(PS2Runtime& runtime) : runtime_(runtime) {
    hostFiles_.max_load_factor(1.0f);
}

PS2IopHostAdapter::~PS2IopHostAdapter() {
    std::lock_guard<std::mutex> lock(hostFilesMutex_);
    for (auto& [handle, entry] : hostFiles_) {
        // An entry may hold no open file, and fclose must not be given null.
        if (entry.file) std::fclose(entry.file);
    }
    hostFiles_.clear();
}

// Holds the adapter's mutex for the life of the scope and remembers the binding it replaces.
// Scopes must therefore end in reverse order of creation, or an older binding would be restored
// over a newer one.
PS2IopHostAdapter::GuestBindingScope::GuestBindingScope(PS2IopHostAdapter& adapter, R5900Context* context,
                                                        uint8_t* rdram)
    : lock_(adapter.mutex_),
      adapter_(adapter),
      savedContext_(adapter.boundContext_),
      savedRdram_(adapter.boundRdram_),
      savedToken_(adapter.boundToken_) {
    // Tokens start at 1 and skip 0 when the counter wraps, so 0 always
    // means "nothing bound".
    token_ = adapter.nextToken_++;
    // This scope takes 1 itself, so the counter has to continue at 2.
    if (token_ == 0) {
        token_ = 1;
        adapter.nextToken_ = 2;
    }
    adapter.boundContext_ = context;
    adapter.boundRdram_ = rdram;
    adapter.boundToken_ = token_;
}

PS2IopHostAdapter::GuestBindingScope::~GuestBindingScope() {
    // Runs before the members are destroyed, so the old binding is back in place while the lock is
    // still held.
    adapter_.boundContext_ = savedContext_;
    adapter_.boundRdram_ = savedRdram_;
    adapter_.boundToken_ = savedToken_;
}

// Guest memory of the current binding, or the runtime's own RDRAM when none is bound.
uint8_t* PS2IopHostAdapter::memoryBase() { return boundRdram_ ? boundRdram_ : runtime_.memory.getRDRAM(); }

bool PS2IopHostAdapter::readIop(uint32_t address, void* destination, size_t length) {
    // The runtime takes a 32-bit length, and a larger one would be cut by the cast: 0x100000004
    // would become 4. Null is accepted only with length 0.
    if (length > UINT32_MAX || (destination == nullptr && length != 0)) return false;
    return runtime_.iopReadMemory(address, destination, uint32_t(length));
}

bool PS2IopHostAdapter::writeIop(uint32_t address, const void* source, size_t length) {
    if (length > UINT32_MAX || (source == nullptr && length != 0)) return false;
    return runtime_.iopWriteMemory(address, source, uint32_t(length));
}

bool PS2IopHostAdapter::zeroIop(uint32_t address, size_t length) {
    if (length > UINT32_MAX) return false;
    return runtime_.iopZeroMemory(address, uint32_t(length));
}

bool PS2IopHostAdapter::checkIopRange(uint32_t address, uint32_t& physical) {
    const bool inside = runtime_.iopCheckRange(address, 0);
    // Drops the top three address bits, so 0x80001000 gives 0x00001000. A failed check also stores
    // 0, so callers must go by the return value.
    physical = inside ? (address & 0x1FFFFFFFu) : 0;
    return inside;
}

// Kind 1 asks for a client block and any other kind for a server block; 0 means no guest memory.
uint32_t PS2IopHostAdapter::allocRpcBuffer(uint32_t kind) {
    uint8_t* const base = memoryBase();
    if (base == nullptr) return 0;
    RpcServerPool& pool = RpcServerPool::instance();
    if (kind == 1) return pool.takeClientBlock(base);
    // Server blocks share the pool with the EE side's proxy records, whose
    // blocks stay out of reach while a sid is bound to them.
    SifRpcTables& tables = sifRpcTables();
    // Held across the call below, which expects its caller to own the table lock.
    std::lock_guard<std::mutex> lock(tables.mutex);
    return takeProxyServerBlockLocked(tables, base);
}

uint32_t PS2IopHostAdapter::allocGuest(uint32_t size, uint32_t alignment) {
    return runtime_.guestMalloc(size, alignment);
}

void PS2IopHostAdapter::freeGuest(uint32_t address) { runtime_.guestFree(address); }

void PS2IopHostAdapter::sdRemote(uint32_t serviceId, uint32_t function, uint64_t sendRange, uint64_t) {
    // The receive range is not used: the sound-effect player never answers.
    const uint32_t sendAddress = uint32_t(sendRange);
    // A range packs the address in the low half and the size in the high half: 0x0000004000100000
    // is 64 bytes at 0x00100000.
    const uint32_t sendSize = uint32_t(sendRange >> 32);
    const uint8_t* send = sendAddress != 0 && sendSize != 0 ? resolveGuestRange(sendAddress, sendSize) : nullptr;
    // The player is called even when the range is empty or does not resolve, then with a null
    // pointer and size 0.
    runtime_.sfx->onRpcCall(serviceId, function, send, send ? sendSize : 0);
}

bool PS2IopHostAdapter::isGuestCodeAddress(uint32_t address) { return runtime_.hasGuestFunction(address); }

uint32_t PS2IopHostAdapter::unsupportedQuery(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                             uint32_t* out) {
    // Writes a zero result as well, so a caller that reads it does not see a stale value.
    if (out != nullptr) *out = 0;
    return 0;
}

bool PS2IopHostAdapter::sendSifCommand(uint32_t commandId, const void* source, size_t length) {
    // Uses the bound guest memory if there is one, like the other guest operations here.
    return ps2_stubs::dispatchSifCommand(memoryBase(), &runtime_, commandId, source, length);
}

void PS2IopHostAdapter::log(uint32_t level, std::string_view text) {
    const char* tag = level == kovu::iop::kIopLogWarning ? "[kovuIOP:warning]"
                      : level == kovu::iop::kIopLogError ? "[kovuIOP:error]"
                                                         : "[kovuIOP]";
    std::string line(tag);
    line += ' ';
    line += text;
    line += '\n';
    // The line is assembled first and written in one call, which keeps its pieces together when
    // several threads log. The explicit length also means percent signs in the text are not read
    // as a format.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

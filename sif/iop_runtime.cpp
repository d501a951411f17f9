// kovu::iop::IopRuntime: module-load routing between the emulator and the
// high-level registry, the SID map of the active services, RPC routing
// (emulated IRX servers first), EE time for the emulator and the snapshot.

#include "sif/iop_runtime.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/guest_path.h"
#include "iop/emulator.h"
#include "iop/host.h"
#include "sif/iop_module_registry.h"
#include "sif/iop_service.h"

namespace kovu::iop {

namespace {

constexpr size_t kLoadNoteLimit = 32;

// The high-level services, destroyed in reverse order of creation.
struct ServiceList : std::vector<std::unique_ptr<detail::IopService>> {
    ~ServiceList() {
        while (!empty()) pop_back();
    }
};

}  // namespace

struct IopRuntime::Impl {
    explicit Impl(IopHost& hostRef) : host(hostRef), emulator(hostRef) {
        sidMap.max_load_factor(1.0f);
        services.push_back(detail::makeMcservService(host));
        services.push_back(detail::makeDbcmanService(host));
        services.push_back(detail::makeLibSdService(host));
        rebuildProvidedModules();
        rebuildSidMap();
    }

    // Worked out from the registry's counts at each call. sidMap is the stored form of the same
    // answer, so each change of the loaded modules has to be followed by rebuildSidMap.
    bool isActive(const detail::IopService& service) const { return registry.anyLoaded(service.moduleNames()); }

    // The views only have to last for this call, since the registry stores strings of its own. A
    // name that two services share is kept once.
    void rebuildProvidedModules() {
        std::vector<std::string_view> names;
        for (const auto& service : services) {
            for (std::string_view name : service->moduleNames()) names.push_back(name);
        }
        registry.setProvidedModules(names);
    }

    // Every id of every active service, or nothing when two claim one id.
    void rebuildSidMap() {
        sidMap.clear();
        sidMapError.clear();
        for (const auto& service : services) {
            if (!isActive(*service)) continue;
            for (uint32_t sid : service->serviceIds()) {
                // emplace refuses an id that is already mapped. The whole map is then dropped
                // rather than letting the order of the services decide, and RPCs reach emulated
                // servers only until a later rebuild finds no clash. The longest text is 45
                // characters, so 64 bytes hold it.
                if (!sidMap.emplace(sid, service.get()).second) {
                    char text[64];
                    std::snprintf(text, sizeof(text), "duplicate IOP SID 0x%x in core services", sid);
                    sidMapError = text;
                    sidMap.clear();
                    return;
                }
            }
        }
    }

    enum class Note { Fallback, Failure };

    // Each path is noted once, and at most 32 notes are kept.
    void note(Note kind, std::string_view path) {
        // Tested before the path is remembered, so both containers stop growing at the limit, and
        // the host log gets nothing more either. Paths are compared as written, not as module
        // keys: two spellings of one module give two notes, while a path first noted as a failure
        // is not noted again as a fallback.
        if (loadNotes.size() >= kLoadNoteLimit) return;
        if (!notedPaths.emplace(path).second) return;
        std::string text = kind == Note::Fallback
                               ? "[IOP:HLE] fallback module='" + std::string(path) +
                                     "' physical IRX unavailable; using registered HLE provider"
                               : "[IOP:load-failed] module='" + std::string(path) +
                                     "' no HLE provider accepted the module; physical IRX was not loaded";
        loadNotes.push_back(text);
        host.log(kind == Note::Fallback ? kIopLogInfo : kIopLogWarning, text);
    }

    IopHost& host;
    // Held by every operation; the snapshot takes it from other threads.
    // Recursive, since the IOP side may call back into the runtime.
    std::recursive_mutex mutex;
    ServiceList services;  // declared first of the parts, so destroyed after the emulator and registry
    std::unordered_map<uint32_t, detail::IopService*> sidMap;
    std::vector<std::string> loadNotes;
    std::unordered_set<std::string> notedPaths;
    std::string sidMapError;
    detail::IopModuleRegistry registry;
    detail::IopEmulator emulator;
};

IopRuntime::IopRuntime(IopHost& host) : impl_(std::make_unique<Impl>(host)) {}
IopRuntime::~IopRuntime() = default;
// A move hands over the pointer and leaves Impl where it is, so the host reference, the mutex and
// the service pointers in sidMap stay valid. The runtime moved from has no Impl left and can only
// be destroyed or assigned to.
IopRuntime::IopRuntime(IopRuntime&&) noexcept = default;
IopRuntime& IopRuntime::operator=(IopRuntime&&) noexcept = default;

// The SID map is rebuilt last because it reads the registry: with no loads counted, only services
// that name no modules stay active. Clearing notedPaths lets a path be noted again after the
// reset.
void IopRuntime::reset() {
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    impl_->registry.reset();
    impl_->loadNotes.clear();
    impl_->notedPaths.clear();
    for (const auto& service : impl_->services) service->reset();
    impl_->emulator.reset();
    impl_->rebuildProvidedModules();
    impl_->rebuildSidMap();
}

// An unknown kind of path is refused at once, without a note. A ROM path goes straight to the
// registry; other paths try the emulator first, and its failure result is dropped in favour of the
// registry's answer.
IopModuleLoadResult IopRuntime::loadModule(std::string_view path, const uint8_t* args, int32_t argsLength) {
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    const GuestPath parsed = parseGuestPath(path);
    if (parsed.kind == kGuestPathUnknown) return {true, -1, -1};
    const bool fromRom = parsed.kind == kGuestPathRom;
    if (!fromRom) {
        const IopModuleLoadResult emulated = impl_->emulator.loadModule(path, args, argsLength);
        if (emulated.moduleId > 0) {
            impl_->registry.registerEmulated(emulated.moduleId, path);
            // The module just registered may be one that a service names, which makes that service
            // active and its ids reachable.
            impl_->rebuildSidMap();
            return emulated;
        }
    }
    const IopModuleLoadResult hle = impl_->registry.loadHle(path);
    if (hle.moduleId > 0) {
        impl_->rebuildSidMap();
        // A ROM path was not offered to the emulator, so its high-level load is no fallback and
        // gets no note.
        if (!fromRom) impl_->note(Impl::Note::Fallback, path);
    } else {
        impl_->note(Impl::Note::Failure, path);
    }
    return hle;
}

// The registry is not told of this load, so it activates no service and the SID map needs no
// rebuild.
IopModuleLoadResult IopRuntime::loadModuleBuffer(uint32_t guestAddress, const uint8_t* args, int32_t argsLength) {
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    return impl_->emulator.loadModuleBuffer(guestAddress, args, argsLength);
}

// The registry is asked first and settles high-level ids alone, dropping one reference per call.
// Any other id goes to the emulator, and the registry forgets it only once the emulator has
// stopped it; when that fails, the registry and SID map stay as they were.
bool IopRuntime::stopModule(int32_t moduleId, int32_t& out) {
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    if (!impl_->registry.unload(moduleId, out)) {
        if (!impl_->emulator.stopModule(moduleId, &out)) return false;
        impl_->registry.forgetEmulated(moduleId);
    }
    impl_->rebuildSidMap();
    return true;
}

// Services are asked in order of creation, and the first active one with an opinion decides.
int IopRuntime::callLayoutHint(const IopRpcLayoutQuery& query) {
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    for (const auto& service : impl_->services) {
        if (!impl_->isActive(*service)) continue;
        if (const int hint = service->callLayoutHint(query); hint != kLayoutNoOpinion) return hint;
    }
    return kLayoutNoOpinion;
}

bool IopRuntime::hasService(uint32_t serviceId) {
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    return impl_->sidMap.contains(serviceId) || impl_->emulator.hasRpcServer(serviceId);
}

IopRpcResult IopRuntime::callRpc(const IopRpcCall& call) {
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    const auto mapped = impl_->sidMap.find(call.serviceId);
    const IopRpcResult emulated = impl_->emulator.callRpcServer(call);
    // An emulated server that handled the call wins over a service with the same id. With no
    // service mapped, the emulator's unhandled result is the answer.
    if (emulated.handled || mapped == impl_->sidMap.end()) return emulated;
    return mapped->second->handleRpc(call);
}

// Active services hear of the transfer before the emulator does; inactive ones are passed over.
void IopRuntime::onSifTransfer(const SifTransferNotice& notice) {
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    for (const auto& service : impl_->services) {
        if (impl_->isActive(*service)) service->onSifTransfer(notice);
    }
    impl_->emulator.onSifTransfer(notice);
}

void IopRuntime::advance(uint64_t eeCycles) noexcept {
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    impl_->emulator.advance(eeCycles);
}

// Everything is copied under the lock, so the result can be read later without it. Notes come to
// 34 at most: 32 load notes, the SID clash and the emulator's description. Inactive services are
// listed too, with active false.
IopDiagnostics IopRuntime::snapshot() {
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    const detail::IopEmulator& emulator = impl_->emulator;
    IopDiagnostics diagnostics;
    diagnostics.iopCycles = emulator.cycles();
    diagnostics.iopInstructions = emulator.instructions();
    diagnostics.loadedModules = emulator.moduleCount();
    diagnostics.iopThreads = emulator.threadCount();
    diagnostics.rpcServers = emulator.rpcServerCount();
    diagnostics.notes = impl_->loadNotes;
    if (!impl_->sidMapError.empty()) diagnostics.notes.push_back(impl_->sidMapError);
    if (std::string dump = emulator.describe(); !dump.empty()) diagnostics.notes.push_back(std::move(dump));
    for (const auto& service : impl_->services) {
        IopModuleInfo info;
        info.name = std::string(service->name());
        info.serviceIds.assign(service->serviceIds().begin(), service->serviceIds().end());
        info.active = impl_->isActive(*service);
        service->appendStats(info.stats);
        diagnostics.services.push_back(std::move(info));
    }
    return diagnostics;
}

// Refers to a part of Impl, so it lasts until that Impl is destroyed, and a move of the runtime
// does not disturb it.
detail::IopEmulator& IopRuntime::emulator() { return impl_->emulator; }

}  // namespace kovu::iop

/*
 * Counts the IOP modules in force and hands out ids for those accepted without emulation. Paths
 * are reduced to keys by moduleNameFromPath; modulesById_ holds the entry of each id, idsByName_
 * leads a high-level key back to its id, and loadedNames_ sums the loads of both kinds per key. A
 * load or unload has to change these maps together, since anyLoaded answers from loadedNames_
 * alone and so decides which services are active. Nothing here locks; IopRuntime calls it with its
 * own mutex held.
 */
#include "sif/iop_module_registry.h"

#include <algorithm>
#include <array>

#include "runtime/guest_path.h"

namespace kovu::iop::detail {

namespace {

// Compared with reduced keys, so a name has to be lower case and without ".irx". A further name
// needs the array size raised too, or this does not compile.
constexpr std::array<std::string_view, 39> kCoreNames = {
    "sysmem",  "loadcore", "intrman", "sifman",  "sifcmd",   "sifinit",  "ioman",    "iomanx",
    "modload", "stdio",    "sysclib", "thbase",  "thevent",  "thsemap",  "thmsgbx",  "timrman",
    "vblank",  "secrman",  "sio2man", "xsio2man", "sio2d",   "padman",   "xpadman",  "mcman",
    "xmcman",  "mcserv",   "libsd",   "cdvdman", "cdvdfsv",  "dev9",     "usbd",     "usbhdfsd",
    "udnl",    "fileio",   "poweroff", "netman", "ps2ip",    "dbcman",   "dbcm",
};

constexpr IopModuleLoadResult kNotLoaded{true, -1, -1};

}  // namespace

IopModuleRegistry::IopModuleRegistry() {
    coreNames_.max_load_factor(1.0f);
    providedNames_.max_load_factor(1.0f);
    modulesById_.max_load_factor(1.0f);
    idsByName_.max_load_factor(1.0f);
    loadedNames_.max_load_factor(1.0f);
    for (std::string_view name : kCoreNames) coreNames_.emplace(name);
}

void IopModuleRegistry::reset() {
    modulesById_.clear();
    idsByName_.clear();
    loadedNames_.clear();
    nextHleId_ = kFirstHleId;
}

void IopModuleRegistry::setProvidedModules(std::span<const std::string_view> names) {
    providedNames_.clear();
    for (std::string_view name : names) {
        std::string key = moduleNameFromPath(name);
        if (!key.empty()) providedNames_.insert(std::move(key));
    }
}

bool IopModuleRegistry::isKnown(std::string_view key) const {
    const std::string text(key);
    return coreNames_.contains(text) || providedNames_.contains(text);
}

void IopModuleRegistry::markLoaded(const std::string& key) { ++loadedNames_[key]; }

void IopModuleRegistry::unmarkLoaded(const std::string& key) {
    const auto found = loadedNames_.find(key);
    if (found == loadedNames_.end()) return;
    if (found->second < 2) {
        loadedNames_.erase(found);
    } else {
        --found->second;
    }
}

// The first known name gets 0x40000000 with one reference, a second load of it the same id with
// two, and the next new name 0x40000001.
IopModuleLoadResult IopModuleRegistry::loadHle(std::string_view path) {
    const std::string key = moduleNameFromPath(path);
    if (key.empty() || !isKnown(key)) return kNotLoaded;
    if (const auto loaded = idsByName_.find(key); loaded != idsByName_.end()) {
        const int32_t id = loaded->second;
        Entry& entry = modulesById_[id];
        if (entry.key.empty()) entry.key = key;
        ++entry.references;
        markLoaded(key);
        return {true, id, 0};
    }
    // Ids end before they wrap: 0 and negative ids are never handed out.
    if (nextHleId_ <= 0) return kNotLoaded;
    const int32_t id = nextHleId_;
    // INT32_MAX + 1 would overflow a signed integer, so 0 is stored instead and marks the ids as
    // used up.
    nextHleId_ = id == INT32_MAX ? 0 : id + 1;
    modulesById_[id] = Entry{key, 1, false};
    idsByName_[key] = id;
    markLoaded(key);
    return {true, id, 0};
}

void IopModuleRegistry::registerEmulated(int32_t id, std::string_view path) {
    if (id <= 0) return;
    std::string key = moduleNameFromPath(path);
    if (key.empty()) return;
    // A replaced entry no longer counts as loaded, so it cannot keep a
    // service active.
    if (const auto replaced = modulesById_.find(id); replaced != modulesById_.end()) {
        // Each high-level load was counted once, so an entry with 3 references takes 3 off the
        // count of its key.
        for (int32_t i = 0; i < std::max(replaced->second.references, 1); ++i) unmarkLoaded(replaced->second.key);
        // An emulated entry has no name mapping of its own; erasing by its key could drop that of
        // a high-level module with the same name.
        if (!replaced->second.emulated) idsByName_.erase(replaced->second.key);
    }
    // Has to come before the next line, which moves key away.
    markLoaded(key);
    modulesById_[id] = Entry{std::move(key), 1, true};
}

// A false answer for an emulated module is what sends IopRuntime::stopModule on to the emulator.
bool IopModuleRegistry::unload(int32_t id, int32_t& out) {
    const auto found = modulesById_.find(id);
    if (found == modulesById_.end() || found->second.emulated) return false;
    unmarkLoaded(found->second.key);
    if (found->second.references < 2) {
        idsByName_.erase(found->second.key);
        modulesById_.erase(found);
    } else {
        --found->second.references;
    }
    out = 0;
    return true;
}

void IopModuleRegistry::forgetEmulated(int32_t id) {
    const auto found = modulesById_.find(id);
    if (found == modulesById_.end() || !found->second.emulated) return;
    unmarkLoaded(found->second.key);
    modulesById_.erase(found);
}

bool IopModuleRegistry::anyLoaded(std::span<const std::string_view> names) const {
    if (names.empty()) return true;
    for (std::string_view name : names) {
        const auto found = loadedNames_.find(moduleNameFromPath(name));
        if (found != loadedNames_.end() && found->second != 0) return true;
    }
    return false;
}

}  // namespace kovu::iop::detail

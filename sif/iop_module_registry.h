#pragma once
// kovu::iop::detail::IopModuleRegistry: which IOP modules the game has
// loaded, under their module names (moduleNameFromPath: the lower-case file
// name without ".irx" or a version suffix). It decides whether a module the
// IOP emulator cannot load is still accepted as a high-level module, with an
// id from 0x40000000, and which high-level services are active. Game thread
// only.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "iop/types.h"

namespace kovu::iop::detail {

class IopModuleRegistry {
public:
    static constexpr int32_t kFirstHleId = 0x40000000;

    // Empty, with the 39 core module names of the system software and SDK.
    IopModuleRegistry();

    // Forgets every loaded module and restarts the high-level ids; the core
    // and provided names stay.
    void reset();
    // The module names the high-level services declare (keys of the names).
    void setProvidedModules(std::span<const std::string_view> names);

    // A known module (core or provided name) loaded as a high-level module:
    // a second load of a name already loaded returns its id with one more
    // reference. {answered, -1, -1} for an unknown name or when ids ran out.
    IopModuleLoadResult loadHle(std::string_view path);
    // A module the emulator loaded under its own id (ids of 0 or less and
    // empty keys are ignored).
    void registerEmulated(int32_t id, std::string_view path);
    // Drops one reference of a high-level module and sets out to 0; false,
    // out unchanged, for an unknown id or an emulated module.
    bool unload(int32_t id, int32_t& out);
    // Forgets an emulated module the emulator stopped; other ids are ignored.
    void forgetEmulated(int32_t id);
    // True for an empty list, or when a module with any of the names is loaded.
    bool anyLoaded(std::span<const std::string_view> names) const;

    bool isKnown(std::string_view key) const;

private:
    struct Entry {
        std::string key;
        int32_t references = 0;
        bool emulated = false;
    };

    void markLoaded(const std::string& key);
    void unmarkLoaded(const std::string& key);

    std::unordered_set<std::string> coreNames_;
    std::unordered_set<std::string> providedNames_;
    std::unordered_map<int32_t, Entry> modulesById_;
    std::unordered_map<std::string, int32_t> idsByName_;  // high-level modules only
    std::unordered_map<std::string, int32_t> loadedNames_;  // loads in force per key
    int32_t nextHleId_ = kFirstHleId;
};

}  // namespace kovu::iop::detail

/*
 * Keeps a process-wide list of per-game changes and runs the ones that fit a loaded executable.
 * Descriptors enter the list through registerOverride, either directly or by constructing a
 * registration object. Once a game is loaded, applyMatchingOverrides filters the list by file
 * name, entry point and CRC32 and calls the callbacks that fit. The list and its mutex are the
 * shared state. bindHandlerByName does not touch them: it turns a handler name into a function and
 * installs it at a guest address.
 */
#include "stubs/game_overrides.h"

#include <cstdio>
#include <mutex>
#include <vector>

#include "runtime/elf_format.h"
#include "runtime/ps2_runtime.h"
#include "runtime/runtime_log.h"
#include "stubs/handler_resolver.h"

namespace game_overrides {
namespace {

struct Registry {
    std::mutex mutex;
    std::vector<OverrideDescriptor> descriptors;
};

// Kept to the end of the process: statics of other files may register into it.
Registry& registry() {
    static Registry* instance = new Registry;
    return *instance;
}

// The loader's file name (the text after the last '/' or '\'); the whole
// path when that is empty.
std::string overrideFileName(const std::string& path) {
    std::string name = executableFileName(path);
    return name.empty() ? path : name;
}

// Each filter left null, empty or zero is skipped, and those that are set must all hold. A
// descriptor with no filter set therefore fits every executable.
bool fits(const OverrideDescriptor& descriptor, std::string_view fileName, uint32_t entryPoint, uint32_t crc32,
          bool crcValid) {
    if (descriptor.elfName && descriptor.elfName[0] != '\0' &&
        !executableNamesMatch(descriptor.elfName, fileName)) {
        return false;
    }
    if (descriptor.entryPoint != 0 && descriptor.entryPoint != entryPoint) return false;
    // A set CRC needs a valid computed one, so with crcValid false such a descriptor is refused
    // even if the numbers agree.
    if (descriptor.crc32 != 0 && (!crcValid || descriptor.crc32 != crc32)) return false;
    return true;
}

}  // namespace

bool registerOverride(const OverrideDescriptor& descriptor) {
    if (!descriptor.apply) {
        std::fprintf(stderr, "[game_overrides] ignoring descriptor with null apply callback.\n");
        std::fflush(stderr);
        return false;
    }
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    reg.descriptors.push_back(descriptor);
    return true;
}

registerBuiltinOverride::registerBuiltinOverride(const OverrideDescriptor& descriptor) {
    // The result is dropped, so a refused descriptor shows up only as the line on standard error.
    registerOverride(descriptor);
}

void applyMatchingOverrides(PS2Runtime& runtime, const std::string& elfPath, uint32_t entryPoint, uint32_t crc32,
                            bool crcValid) {
    std::vector<OverrideDescriptor> descriptors;
    {
        Registry& reg = registry();
        std::lock_guard<std::mutex> lock(reg.mutex);
        // Callbacks run on this copy with the mutex released. One that calls registerOverride
        // neither deadlocks nor disturbs the loop, and its new entry waits for the next call.
        descriptors = reg.descriptors;
    }

    const std::string fileName = overrideFileName(elfPath);
    size_t applied = 0;
    for (const OverrideDescriptor& descriptor : descriptors) {
        if (!descriptor.apply || !fits(descriptor, fileName, entryPoint, crc32, crcValid)) continue;
        const char* name = descriptor.name && descriptor.name[0] != '\0' ? descriptor.name : "unnamed";
        RUNTIME_LOG("[game_overrides] applying '%s'\n", name);
        descriptor.apply(runtime);
        ++applied;
    }
    if (applied > 0) RUNTIME_LOG("[game_overrides] applied %zu matching override(s).\n", applied);
}

bool bindHandlerByName(PS2Runtime& runtime, uint32_t guestAddress, std::string_view handlerName) {
    if (const std::optional<GuestFunction> handler = resolveStubHandler(handlerName)) {
        return runtime.replaceGuestFunction(guestAddress, *handler);
    }
    // A string_view need not end in a zero byte, so the length is passed along.
    std::fprintf(stderr, "[game_overrides] unresolved handler '%.*s' for address 0x%x\n",
                 static_cast<int>(handlerName.size()), handlerName.data(), guestAddress);
    std::fflush(stderr);
    return false;
}

}  // namespace game_overrides

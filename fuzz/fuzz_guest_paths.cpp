// Guest device paths through parsing and host-root resolution: whatever the
// text, a resolved host path stays below the root of its device.

#include <cstdlib>
#include <filesystem>

#include "runtime/guest_path.h"
#include "runtime/host_root.h"
#include "fuzz/fuzz_guest.h"

namespace {

namespace fs = std::filesystem;

// Whether path lies at or below root, component by component, after both
// are made absolute and normal (symbolic links resolved where they exist;
// only lexically when the host cannot, as for a name too long for it).
fs::path normalForm(const fs::path& path) {
    std::error_code error;
    fs::path normal = fs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : normal;
}

bool isBelow(const fs::path& path, const fs::path& root) {
    const fs::path normalPath = normalForm(path);
    const fs::path normalRoot = normalForm(root);
    auto p = normalPath.begin();
    for (auto r = normalRoot.begin(); r != normalRoot.end(); ++r, ++p) {
        if (r->empty()) continue;
        if (p == normalPath.end() || *p != *r) return false;
    }
    return true;
}

const HostPathRoots& roots() {
    static const HostPathRoots* made = [] {
        const fs::path& base = vekfuzz::fuzzFolder();
        auto* value = new HostPathRoots{base / "host", base / "disc", base / "card"};
        for (const fs::path* root : {&value->hostRoot, &value->discFilesRoot, &value->memoryCardRoot}) {
            fs::create_directories(*root / "Sub" / "Deeper");
        }
        // A link out of the host root, which resolution must not follow.
        std::error_code ignored;
        fs::create_directory_symlink(base, value->hostRoot / "out", ignored);
        return value;
    }();
    return *made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const GuestPath parsed = parseGuestPath(text);
    guestDeviceIsReadOnly(parsed);
    moduleBaseName(parsed);

    fs::path hostPath;
    if (resolveGuestHostPath(parsed, roots(), hostPath)) {
        const fs::path* root = parsed.kind == kGuestPathHost         ? &roots().hostRoot
                               : parsed.kind == kGuestPathMemoryCard ? &roots().memoryCardRoot
                                                                     : &roots().discFilesRoot;
        if (!isBelow(hostPath, *root)) std::abort();
    }
    if (const auto normal = normalizeBelowRoot(text)) {
        for (const fs::path& part : *normal) {
            if (part == ".." || part.string().find('\0') != std::string::npos) std::abort();
        }
    }
    return 0;
}

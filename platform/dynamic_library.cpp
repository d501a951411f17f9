/*
 * Wraps the dlopen family in an object that owns one library handle at most. Opening and move
 * assignment release the old handle first, and failures leave their text in the object.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include <utility>

namespace platform {
namespace {

// dlerror hands out its message once and clears it, so the text is copied at once.
std::string takeLoaderError(const char* fallback) {
    const char* text = dlerror();
    return text != nullptr ? std::string(text) : std::string(fallback);
}

}  // namespace

DynamicLibrary::~DynamicLibrary() { close(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), lastError_(std::move(other.lastError_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        lastError_ = std::move(other.lastError_);
    }
    return *this;
}

bool DynamicLibrary::open(const std::filesystem::path& absolutePath) {
    close();
    if (!absolutePath.is_absolute()) {
        lastError_ = "refused library path '" + absolutePath.string() + "': not an absolute path";
        return false;
    }
    dlerror();
    handle_ = dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        lastError_ = takeLoaderError("the library could not be loaded");
        return false;
    }
    lastError_.clear();
    return true;
}

void DynamicLibrary::close() {
    // The handle is nulled as it is passed on, so a repeated close does nothing.
    if (handle_ != nullptr) dlclose(std::exchange(handle_, nullptr));
}

void* DynamicLibrary::symbol(const char* name) {
    if (handle_ == nullptr) {
        lastError_ = std::string("no library is open to look up '") + name + "'";
        return nullptr;
    }
    // A symbol can be null without a loader error; clearing old messages makes the fallback text
    // appear then.
    dlerror();
    void* address = dlsym(handle_, name);
    if (address == nullptr) lastError_ = takeLoaderError("the symbol has no address");
    return address;
}

}  // namespace platform

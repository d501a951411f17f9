#pragma once
// A shared library loaded at run time, closed when the object goes away.

#include <filesystem>
#include <string>

namespace platform {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Loads the library at an absolute path, closing any library held before.
    // A relative path is refused, so that no search path can bring in another
    // file of the same name. False with lastError() set on failure.
    bool open(const std::filesystem::path& absolutePath);
    void close();
    bool isOpen() const { return handle_ != nullptr; }

    // The address of a named symbol; null with lastError() set when the
    // library is not open or does not export it.
    void* symbol(const char* name);

    // The symbol as a function pointer of type Function, e.g.
    // library.function<int (*)(int)>("vekvu_version").
    template <typename Function>
    Function function(const char* name) {
        return reinterpret_cast<Function>(symbol(name));
    }

    // The text of the last failure: the loader's own message, or ours for a
    // refused path or a closed library.
    const std::string& lastError() const { return lastError_; }

private:
    void* handle_ = nullptr;
    std::string lastError_;
};

}  // namespace platform

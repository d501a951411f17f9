#include "platform/program_folder.h"

#include <unistd.h>

#include <string>

namespace platform {

std::filesystem::path programPath() {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return {};
        // readlink does not say that it cut the name; a full buffer may have.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::filesystem::path programFolder() { return programPath().parent_path(); }

}  // namespace platform

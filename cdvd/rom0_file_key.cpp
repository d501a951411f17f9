/*
 * Reduces a rom0: file name to one lookup key, so that "ROM0:\DIR\A.BIN" and "dir/a.bin" find the
 * same entry.
 */
#include <cctype>

#include "cdvd/rom0_profile_registry.h"

std::string rom0FileKey(std::string_view name) {
    static constexpr std::string_view kDevice = "rom0:";
    // Passes for five or more characters, which keeps name[i] in range for the whole prefix.
    if (name.size() > kDevice.size() - 1) {
        bool prefixed = true;
        for (size_t i = 0; i < kDevice.size() && prefixed; ++i) {
            prefixed = std::tolower(static_cast<unsigned char>(name[i])) == kDevice[i];
        }
        if (prefixed) name.remove_prefix(kDevice.size());
    }
    while (!name.empty() && (name.front() == '/' || name.front() == '\\')) name.remove_prefix(1);

    std::string key(name);
    for (char& c : key) {
        if (c == '\\') c = '/';
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return key;
}

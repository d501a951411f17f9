#include "iop/iso9660_names.h"

#include <algorithm>
#include <cstring>

namespace kovu::iop::detail {

namespace {

// Builds disc identifiers from host names and brings searched names and identifiers to one
// comparable form. makeImageName is the writing side and normaliseName the lookup side: the ";1"
// that the first adds is removed by the second, so a file is found with or without its version.
// Only ASCII letters change case, whatever the locale.
char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::optional<std::string> makeImageName(std::string_view hostName, bool isFile) {
    if (hostName.empty()) return std::nullopt;
    std::string name;
    name.reserve(std::min(hostName.size(), kImageNameMaxBytes) + 2);
    for (const char c : hostName.substr(0, kImageNameMaxBytes)) {
        name.push_back(static_cast<unsigned char>(c) >= 0x80 ? '_' : asciiUpper(c));
    }
    // The version is added after the cut, so a long name keeps it: 200 bytes become 202.
    if (isFile && name.find(';') == std::string::npos) name += ";1";
    // A 0 or 1 byte alone is the self or parent record's identifier.
    if (name.size() > kDirectoryRecordIdentifierMaxBytes || name == std::string_view("\0", 1) ||
        name == "\1") {
        return std::nullopt;
    }
    return name;
}

int compareImageNames(std::string_view a, std::string_view b) {
    const size_t common = std::min(a.size(), b.size());
    // memcmp compares unsigned bytes, and an empty view, whose data may be null, is not passed to
    // it.
    const int bytes = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
    if (bytes != 0) return bytes;
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

std::string normaliseName(std::string_view name) {
    const size_t semicolon = name.rfind(';');
    // At least one digit must follow, so "A;" keeps its semicolon. The version goes first because
    // it hides the trailing dot in "NOEXT.;1".
    if (semicolon != std::string_view::npos && semicolon + 1 < name.size() &&
        name.find_first_not_of("0123456789", semicolon + 1) == std::string_view::npos) {
        name = name.substr(0, semicolon);
    }
    // A name without an extension is recorded with a lone dot ("NOEXT.;1")
    // and asked for without it.
    if (name.size() > 1 && name.back() == '.' && name[name.size() - 2] != '.') name.remove_suffix(1);
    std::string out(name);
    for (char& c : out) c = asciiUpper(c);
    return out;
}

}  // namespace kovu::iop::detail

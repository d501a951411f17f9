// The text rules of the loose-file lookup: normalised disc paths, loose keys
// and printable copies for messages.

#include <filesystem>
#include <stdexcept>

#include "runtime/host_root.h"
#include "cdvd/loose_file_index.h"

namespace ps2_stubs {

namespace {

// Turns a disc path as the game wrote it into the two forms the lookup needs: a normalised path
// that keeps its letter case, and a loose key in which case and number padding no longer matter.
// The key is built on top of the normalised path, then folder part and file name are treated
// apart, so digits in folder names keep their zeros. The functions share no state; the in-place
// helpers change only the string handed to them.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The prefix must be given in lower case, since only the text is lowered before comparing.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && asciiLower(text.substr(0, prefix.size())) == prefix;
}

void replaceBackSlashes(std::string& text) {
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
}

// "intro_007.pss" -> "intro_7.pss"; a run of zeros keeps one.
std::string stripLeadingZerosOfNumbers(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        if (!isDigit(name[i])) {
            out.push_back(name[i++]);
            continue;
        }
        size_t end = i;
        while (end < name.size() && isDigit(name[end])) ++end;
        // Stops one digit short of the run's end, so "000" gives "0", while "100" has no leading
        // zero and stays whole. The digits are handled as text, so a run too long for an integer
        // is no problem.
        size_t first = i;
        while (first + 1 < end && name[first] == '0') ++first;
        out.append(name, first, end - first);
        i = end;
    }
    return out;
}

}  // namespace

// Cuts "NAME;1" at its first ';' when only digits (at least one) follow.
void cutVersionSuffix(std::string& text) {
    const size_t semicolon = text.find(';');
    if (semicolon == std::string::npos || semicolon + 1 == text.size()) return;
    // One other character after the first ';' keeps the text whole: "a;b;1" is not cut at its
    // second ';'.
    for (size_t i = semicolon + 1; i < text.size(); ++i) {
        if (!isDigit(text[i])) return;
    }
    text.resize(semicolon);
}

// Example: "cdrom0:\DIR\A.BIN;1" becomes "cdrom0:/DIR/A.BIN;1", then "/DIR/A.BIN;1", then
// "DIR/A.BIN". A path of nothing but a device and slashes comes back empty, which callers must
// handle.
std::string normalizeCdGuestPath(std::string_view text) {
    std::string path(text);
    replaceBackSlashes(path);
    if (startsWithIgnoringCase(path, "cdrom0:")) {
        path.erase(0, 7);
    } else if (startsWithIgnoringCase(path, "cdrom:")) {
        path.erase(0, 6);
    }
    const size_t firstNonSlash = path.find_first_not_of('/');
    path.erase(0, firstNonSlash == std::string::npos ? path.size() : firstNonSlash);
    size_t begin = 0;
    while (begin < path.size() && isBlank(path[begin])) ++begin;
    // Trailing blanks must go before the suffix is cut: in "A.BIN;1 " the blank would fail the
    // digits-only test.
    size_t end = path.size();
    while (end > begin && isBlank(path[end - 1])) --end;
    path = path.substr(begin, end - begin);
    cutVersionSuffix(path);
    return path;
}

std::string cdLoosePathKeyFromRelative(std::string_view relative) {
    std::string withSlashes(relative);
    replaceBackSlashes(withSlashes);
    const std::string normalized = normalizeCdGuestPath(withSlashes);
    if (normalized.empty()) throw std::runtime_error("cdLoosePathKeyFromRelative: normalized path is empty");

    const std::filesystem::path path(normalized);
    const std::string parent = asciiLower(path.parent_path().generic_string());
    std::string name = path.filename().string();
    replaceBackSlashes(name);
    // Normalising tests only the first ';' of the whole path, so "a;b/c.bin;1" still carries its
    // suffix here; the name alone, "c.bin;1", loses it.
    cutVersionSuffix(name);
    name = stripLeadingZerosOfNumbers(asciiLower(name));
    return parent.empty() ? name : parent + "/" + name;
}

std::string printableCdPath(std::string_view text) {
    std::string out(text);
    // Replaced byte for byte, so the length is kept and a multi-byte character shows as several
    // dots.
    for (char& c : out) {
        const unsigned char byte = static_cast<unsigned char>(c);
        const bool kept = (byte >= 32 && byte <= 126) || c == '\t' || c == '\n' || c == '\r';
        if (!kept) c = '.';
    }
    return out;
}

}  // namespace ps2_stubs

/*
 * Resolves a relative path below a host folder in two stages. normalizeBelowRoot works on the text
 * alone and refuses what is absolute or climbs out; resolveBelowHostRoot then walks the remaining
 * components on disk, matching letter case and checking symbolic links. The lexical stage must
 * come first, because the walk assumes that no ".." is left.
 */
#include "runtime/host_root.h"

#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Only A to Z change, whatever the locale, so the bytes of multi-byte characters stay as they are.
char asciiLowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (asciiLowerChar(a[i]) != asciiLowerChar(b[i])) return false;
    }
    return true;
}

// "C:" or "C:anything": a drive, absolute or drive-relative.
bool namesDrive(std::string_view component) {
    const char c = component.empty() ? '\0' : component[0];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return letter && component.size() >= 2 && component[1] == ':';
}

// The link itself is examined, not its target. A dangling link therefore counts as existing and
// reaches the link check in resolveBelowHostRoot, instead of passing as a file yet to be created.
bool entryExists(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    return fs::status_known(status) && status.type() != fs::file_type::not_found;
}

// Components of a path, empty ones (from a trailing separator) dropped.
std::vector<fs::path> componentsOf(const fs::path& path) {
    std::vector<fs::path> parts;
    for (const fs::path& part : path) {
        // "/games/" iterates with an empty last part; kept, it would make that root one component
        // longer than the paths below it.
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

}  // namespace

std::string asciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = asciiLowerChar(c);
    return lower;
}

std::optional<fs::path> normalizeBelowRoot(std::string_view relative) {
    std::string text(relative);
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    // A leading separator makes it absolute; two of them start a share name.
    if (!text.empty() && text[0] == '/') return std::nullopt;

    std::vector<std::string> kept;
    size_t start = 0;
    bool first = true;
    while (start <= text.size()) {
        const size_t end = text.find('/', start);
        const size_t stop = end == std::string::npos ? text.size() : end;
        const std::string component = text.substr(start, stop - start);
        if (first && namesDrive(component)) return std::nullopt;
        // A zero byte would end the name where the host cuts the string
        // ("..\0/x" is ".." to the host): no component may hold one.
        if (component.find('\0') != std::string::npos) return std::nullopt;
        first = false;
        if (component == "..") {
            // Refused as soon as the depth would go below zero, even if later components came
            // back: "a/../b" gives "b", but "a/../../b" gives nothing.
            if (kept.empty()) return std::nullopt;  // climbs above the root
            kept.pop_back();
        } else if (!component.empty() && component != ".") {
            kept.push_back(component);
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }

    fs::path normal;
    for (const std::string& component : kept) normal /= component;
    // Only the first component was tested for a drive. In "./C:/x" the drive comes second, and
    // where the host's path type treats "C:" as a root name it is caught here.
    if (normal.has_root_name() || normal.has_root_directory()) return std::nullopt;
    return normal;
}

// Comparing whole components keeps "/data/game2" from counting as inside "/data/game", as a plain
// string prefix would. Links and ".." are not resolved, so callers should pass canonical paths.
bool pathIsWithin(const fs::path& path, const fs::path& root) {
    const std::vector<fs::path> pathParts = componentsOf(path);
    const std::vector<fs::path> rootParts = componentsOf(root);
    if (pathParts.size() < rootParts.size()) return false;
    for (size_t i = 0; i < rootParts.size(); ++i) {
        if (pathParts[i] != rootParts[i]) return false;
    }
    return true;
}

std::optional<std::string> findEntryIgnoringCase(const fs::path& folder, std::string_view name) {
    // An exact match wins and spares the folder scan.
    if (entryExists(folder / fs::path(name))) return std::string(name);

    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::optional<std::string> best;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string entryName = it->path().filename().string();
        // Folder order is unspecified, so taking the smallest name makes the choice repeatable:
        // for "data", "DATA" wins over "Data".
        if (equalIgnoringAsciiCase(entryName, name) && (!best || entryName < *best)) best = entryName;
    }
    return best;
}

bool resolveBelowHostRoot(const fs::path& root, std::string_view relative, fs::path& hostPath) {
    hostPath.clear();
    if (root.empty()) return false;
    const std::optional<fs::path> normal = normalizeBelowRoot(relative);
    if (!normal) return false;

    std::error_code ec;
    // Link targets are compared in canonical form, so the root needs the same form; otherwise a
    // root reached through a link would seem to lie elsewhere. The weak variant also accepts a
    // root that does not exist yet.
    const fs::path canonicalRoot = fs::weakly_canonical(root, ec);
    if (ec) return false;

    fs::path current = root.lexically_normal();
    bool beyondExisting = false;
    for (const fs::path& component : *normal) {
        // Nothing can exist below a missing component, so the rest is appended as given without
        // searching the disk.
        if (beyondExisting) {
            current /= component;
            continue;
        }
        const std::optional<std::string> found = findEntryIgnoringCase(current, component.string());
        if (!found) {
            beyondExisting = true;  // not there yet, e.g. a file about to be created
            current /= component;
            continue;
        }
        current /= *found;
        if (fs::is_symlink(fs::symlink_status(current, ec))) {
            // canonical fails on a dangling link or a loop, which refuses the path. When the
            // target lies inside the root, the walk goes on with the link's own name.
            const fs::path target = fs::canonical(current, ec);
            if (ec || !pathIsWithin(target, canonicalRoot)) return false;
        }
    }
    // Assigned only once every component has passed, so hostPath stays empty on each failure.
    hostPath = current;
    return true;
}

#pragma once
// Safe resolution of a relative path below a host root folder. The game's
// paths are case-blind while the host's file system is not, and a guest path
// must never reach a host file outside the folder it was given.
//
// A path is refused when, after lexical normalisation, it is absolute, names
// a drive (C:) or a share, or still climbs above the root with "..". Each
// remaining component is matched against the existing host folder: the exact
// name first, else the entry whose name is equal without regard to ASCII case
// (the smallest such name when several are). Components that do not exist are
// kept as given, so a file about to be created resolves too. A symbolic link
// met on the way must lead to a place inside the root; a dangling one is
// refused, since creating through it could write outside.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The lexically normal form of a relative path, or nothing when it is
// absolute, has a drive or share name, climbs above its start, or has a
// component that holds a zero byte. "" and "."
// give an empty path (the root itself). Both '/' and '\' separate.
std::optional<std::filesystem::path> normalizeBelowRoot(std::string_view relative);

// root joined with the normalised relative path, each existing component
// taken with the host's letter case. False (hostPath empty) for an empty
// root, a refused relative path, or a symbolic link that leads outside the
// root or nowhere.
bool resolveBelowHostRoot(const std::filesystem::path& root, std::string_view relative,
                          std::filesystem::path& hostPath);

// The name of the entry of folder equal to name without regard to ASCII case:
// name itself when it exists, else the smallest matching entry name, else
// nothing (also when the folder cannot be read).
std::optional<std::string> findEntryIgnoringCase(const std::filesystem::path& folder,
                                                 std::string_view name);

// True when path, taken literally, is root or lies below it (component-wise).
bool pathIsWithin(const std::filesystem::path& path, const std::filesystem::path& root);

// ASCII lower case of a text.
std::string asciiLower(std::string_view text);

#pragma once
// Loose disc files: a tree of host files below the loose disc-file root that
// stands for the disc. sceCdSearchFile finds the host file for a disc path,
// gives it a range of pseudo sector numbers (from 0x100000, one free block
// between neighbours) and answers them in the guest's file record; the
// sector source maps those numbers back to the file.
//
// The lookup tolerates device prefixes, back-slashes, ";1" version suffixes,
// letter case and numbers written with or without leading zeros. It tries, in
// order: the path itself, a walk that matches each component without regard
// to case, an index of file names, and an index of loose keys. Nothing it
// finds lies outside the root: the walk and the indexes do not follow links
// that lead out of it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/guest_function.h"

namespace ps2_stubs {

struct CdState;
struct CdRegisteredFile;

// Back-slashes to '/', a leading "cdrom0:" or "cdrom:" (any case) removed,
// then leading '/' and surrounding white space, and a ';' version suffix of
// digits cut. The letter case is kept.
std::string normalizeCdGuestPath(std::string_view text);
// Cuts "NAME;1" at its first ';' when only digits (at least one) follow.
void cutVersionSuffix(std::string& text);
// The loose key of a disc-relative path: the normalised path in lower case
// with every run of digits in its file name stripped of leading zeros
// ("Movies\INTRO_003.PSS;1" and "movies/intro_3.pss" -> "movies/intro_3.pss").
// Throws std::runtime_error when the normalised path is empty.
std::string cdLoosePathKeyFromRelative(std::string_view relative);
// A copy for messages: bytes outside 32-126 (tab, line end and carriage
// return apart) become '.'.
std::string printableCdPath(std::string_view text);

// The host file of a normalised disc path below root, by the four steps;
// rebuilds the indexes when they are not those of root.
std::optional<std::string> findLooseHostFile(CdState& state, const std::string& root, const std::string& normalized);
// Rebuilds the file-name and loose-key indexes from the files below root.
void rebuildLooseIndexes(CdState& state, const std::string& root);
// Registers a host file of size bytes under key with the next pseudo sector
// numbers; null when the numbers would run past the last sector number.
const CdRegisteredFile* registerLooseFile(CdState& state, const std::string& key, const std::string& hostPath,
                                          uint64_t size);

// a0 file record (32 bytes: LSN, size, 16-byte name, date), a1 disc path
// -> 1 found, else 0; lastError the opposite.
void sceCdSearchFile(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_stubs

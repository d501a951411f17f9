#pragma once
// Names on the discs that cdvdman reads: the identifiers the virtual disc
// gives host files and folders, their sort order, and the form in which a
// searched path component and an identifier are compared.

#include <optional>
#include <string>
#include <string_view>

namespace kovu::iop::detail {

// Image names are cut to this many bytes before the version is added.
inline constexpr size_t kImageNameMaxBytes = 200;
// The longest identifier a directory record holds: 33 bytes of record, the
// identifier and its padding byte within the record's 255.
inline constexpr size_t kDirectoryRecordIdentifierMaxBytes = 255 - 33 - 1;

// The identifier of a host file or folder from its last path component
// (8-bit text): bytes of 0x80 and above become '_', the rest ASCII upper
// case, cut to 200 bytes; a file name without ';' gets ";1". None when the
// name is empty or the result cannot be held in a directory record.
std::optional<std::string> makeImageName(std::string_view hostName, bool isFile);

// Byte order over the common length, then the shorter name first: negative,
// zero or positive.
int compareImageNames(std::string_view a, std::string_view b);

// A trailing ';' followed only by digits removed, then a lone trailing dot,
// then ASCII upper case: abc.bin;1, ABC.BIN and Abc.Bin all give ABC.BIN;
// NOEXT.;1 and noext give NOEXT.
std::string normaliseName(std::string_view name);

}  // namespace kovu::iop::detail

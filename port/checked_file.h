#pragma once
// A text file replaced whole, so that a crash, a kill or a short write never
// leaves a half-written file where a whole one stood, and so that nothing is
// written that its user may not write.
//
// The new text goes to an unnamed file in the old one's folder, is read back
// and compared, takes the old file's owner, group and mode, and is renamed
// over it: it is named "<name>.vek-new.<pid>.<n>" only for that rename (from
// the start where the file system has no unnamed files), and a copy that a
// kill left under that name is removed by the next rewrite or settle().
//
// A file with several names (hard links), or one whose owner, group or mode
// the new file cannot be given, is written in place instead, so that every
// name sees the new text and the file stays its owner's: the checked text is
// first put beside it as "<name>.vek-put", and a rewrite killed while it
// writes the file is finished from that copy by the next rewrite or
// settle(). A symbolic link stays a link: the file it leads to is the one
// replaced.

#include <filesystem>
#include <string>
#include <string_view>

namespace checked_file {

// False, with the old file left as it was and `why` saying why, when:
// - the path leads to something other than a regular file (a folder, a
//   FIFO, a device, a loop of links);
// - the file is read-only (its owner may not write it; root leaves it too)
//   or its user may not write it ("it is read-only", "it may not be
//   written", "its file system is read-only");
// - no copy can be made in its folder ("its folder may not be written",
//   "its folder is missing"), the disk is full, or the copy does not read
//   back as written;
// - another program keeps the file locked while it is written in place.
bool replace(const std::filesystem::path& file, std::string_view contents, std::string* why = nullptr);

// Tidies what rewrites of `file` killed in the middle left beside it: a
// copy of a rewrite that no longer runs is removed, and a file that was
// being written in place gets the rest of its checked text. Readers of the
// port's files call it before they read; nothing happens when nothing was
// left.
void settle(const std::filesystem::path& file);

// Tests: every copy is made with a name from the start, as on a file system
// without unnamed files.
void useNamedCopiesOnly(bool namedOnly);

// Where a rewrite of `file` writes: the end of its chain of symbolic links
// (the path itself when it is no link). A link whose target is missing
// leads to that target. Empty for a loop of links.
std::filesystem::path replacedPath(const std::filesystem::path& file);

}  // namespace checked_file

#pragma once
// The process-level start-up steps that come before the runtime exists.

#include <string>

// VEK_LOG: when set and not empty, standard output goes to that file
// (created or truncated) and standard error joins it, both unbuffered. A file
// that cannot be opened (a folder, a missing folder, a FIFO that no program
// reads) leaves the console as it was, and one line on standard error names
// the path and the reason. A write the file no longer takes is named once on
// the console, where the output then goes on.
void redirectConsoleToLogFile();

// What keeps the disc image at path from being read as a disc, in words: it
// cannot be opened as a regular file (and why), or it holds no ISO 9660
// volume descriptor at sector 16. Empty when it looks like a disc image.
std::string discImageProblem(const std::string& path);

// VEKGS_SERIAL is set to the built-in serial "SLUS-28514" when unset or
// empty (vek-gs.dll reads it); "[vek] disc SLUS-28514" is printed either way.
void announceDiscSerial();

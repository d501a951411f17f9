#pragma once
// The console replaced by a file the user names (VEK_LOG): standard output
// and standard error both go to the file, and the console's own descriptors
// are kept aside, so that a write the file no longer takes (a full disk, a
// FIFO whose reader has gone) is named where the user still sees it, and the
// output goes on there instead of being lost without a word.

#include <string>

namespace platform {

// Makes the file at path (opened through openOutput: created or cut to
// nothing; a FIFO that no program reads is refused at once) standard output
// and standard error, both unbuffered. `label` names it in the failure line
// ("VEK_LOG"). False, with `why` set and the console as it was, on refusal.
bool replaceConsoleWith(const std::string& path, const std::string& label, std::string* why);

// A write to the file that replaced the console failed with `error`, on
// descriptor fd of stream 1 (standard output) or 2 (standard error), or on a
// copy of one of them. The first failure is named once on the console's
// standard error ("[vek] VEK_LOG=<path>: a write failed (<reason>); the log
// is cut there, the output goes on here"), and from then on standard output,
// standard error and every failing copy lead to the console again. True when
// fd now leads there, so that the write can be made again; false when the
// console was not replaced.
bool consoleWriteFailed(int stream, int fd, int error);

}  // namespace platform

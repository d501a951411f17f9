#pragma once
// The process-level start-up steps that come before the runtime exists.

// VEK_LOG: when set and not empty, standard output goes to that file
// (created or truncated) and standard error joins it, both unbuffered. A file
// that cannot be opened leaves the console as it was, silently.
void redirectConsoleToLogFile();

// VEKGS_SERIAL is set to the built-in serial "SLUS-28514" when unset or
// empty (vek-gs.dll reads it); "[vek] disc SLUS-28514" is printed either way.
void announceDiscSerial();

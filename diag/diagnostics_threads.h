#pragma once
// The diagnostic threads that the environment asks for (timing statistics,
// RAM write trap, remote control).

class PS2Runtime;

namespace DiagnosticsThreads {

// Starts the threads asked for and keeps the runtime pointer.
void start(PS2Runtime* runtime);

}  // namespace DiagnosticsThreads

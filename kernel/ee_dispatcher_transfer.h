#pragma once
// Thrown by kernel code to unwind the host stack through the generated code
// back to EeScheduler::run. It carries nothing: where the guest goes on is in
// the scheduler and the thread records. It deliberately does not derive from
// std::exception, so that handlers which catch standard errors let it pass.

struct EeDispatcherTransfer {};

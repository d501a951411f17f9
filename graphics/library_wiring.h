#pragma once
// Installs the graphics library handlers' hooks into the stub reporter, the
// DMAC interrupt controller and the EE kernel's vsync wait and callback.

void installGraphicsLibraryWiring();

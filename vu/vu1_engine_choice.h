#pragma once
// The choice of VU1 engine (VEK_VU1) and the loading of vek-vu.dll.

class GuestMemory;

// Chooses the VU1 engine and, when vek-vu.dll is to be used, loads it and
// fills the VU1 engine table. Called once by the entry point before the
// runtime is published.
void selectVu1Engine(GuestMemory& memory);

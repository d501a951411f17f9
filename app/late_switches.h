#pragma once
// The switches whose first use comes late in a run (the first pad read, VIF1
// command, GIF tag, VU1 program or vblank, a game hook) or only on one road
// (the hardware renderer), read once at start so that a value vek does not
// take is named at once, not when or whether the game first gets there.
// Each keeps the reading it would have had.

void readLateSwitches();

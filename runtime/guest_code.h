#pragma once
// The entry by which the linked guest code (the translated game, or the demo
// title) fills GuestFunctionTable at start-up, before the entry point runs.

class PS2Runtime;

void registerGuestCode(PS2Runtime& runtime);

/*
 * Provides an empty registerGuestCode, so this variant enters no guest functions.
 */
#include "runtime/guest_code.h"
#include "runtime/ps2_runtime.h"

void registerGuestCode(PS2Runtime&) {}

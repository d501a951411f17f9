// The textured triangle drawer's fast variants 4-7: the depth written into a
// PSMZ24 buffer after each frame store.

#include "renderer/triangle_fast_loop.h"

VEK_TRIANGLE_FAST_VARIANTS(4, 5, 6, 7)

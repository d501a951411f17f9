// The textured triangle drawer's fast variants 0-3: ZBUF.ZMSK set, so no
// depth is written, whatever the depth format.

#include "renderer/triangle_fast_loop.h"

VEK_TRIANGLE_FAST_VARIANTS(0, 1, 2, 3)

// Bodies of the VU0 math library calls that the handler name tables bind before vu/ carries them
// out. The fixed answers, forwards and reports are final; the rest report themselves until their
// own code replaces them: whoever writes one of those removes its line here.

#include "vu/vu0_handlers.h"

#include "runtime/r5900_context.h"
#include "runtime/stub_reporter.h"

namespace ps2_stubs {

// v0 = 0.
void sceVpu0Reset(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->setV0(0); }

// Not carried out yet: each reports itself under its own name.
VEK_REPORTING_HANDLER(sceVu0ecossin)
VEK_REPORTING_HANDLER(sceVu0AddVector)
VEK_REPORTING_HANDLER(sceVu0ApplyMatrix)
VEK_REPORTING_HANDLER(sceVu0CameraMatrix)
VEK_REPORTING_HANDLER(sceVu0ClampVector)
VEK_REPORTING_HANDLER(sceVu0ClipAll)
VEK_REPORTING_HANDLER(sceVu0ClipScreen)
VEK_REPORTING_HANDLER(sceVu0ClipScreen3)
VEK_REPORTING_HANDLER(sceVu0CopyMatrix)
VEK_REPORTING_HANDLER(sceVu0CopyVector)
VEK_REPORTING_HANDLER(sceVu0CopyVectorXYZ)
VEK_REPORTING_HANDLER(sceVu0DivVector)
VEK_REPORTING_HANDLER(sceVu0DivVectorXYZ)
VEK_REPORTING_HANDLER(sceVu0DropShadowMatrix)
VEK_REPORTING_HANDLER(sceVu0FTOI0Vector)
VEK_REPORTING_HANDLER(sceVu0FTOI4Vector)
VEK_REPORTING_HANDLER(sceVu0ITOF0Vector)
VEK_REPORTING_HANDLER(sceVu0ITOF12Vector)
VEK_REPORTING_HANDLER(sceVu0ITOF4Vector)
VEK_REPORTING_HANDLER(sceVu0InnerProduct)
VEK_REPORTING_HANDLER(sceVu0InterVector)
VEK_REPORTING_HANDLER(sceVu0InterVectorXYZ)
VEK_REPORTING_HANDLER(sceVu0InversMatrix)
VEK_REPORTING_HANDLER(sceVu0LightColorMatrix)
VEK_REPORTING_HANDLER(sceVu0MulMatrix)
VEK_REPORTING_HANDLER(sceVu0MulVector)
VEK_REPORTING_HANDLER(sceVu0NormalLightMatrix)
VEK_REPORTING_HANDLER(sceVu0Normalize)
VEK_REPORTING_HANDLER(sceVu0OuterProduct)
VEK_REPORTING_HANDLER(sceVu0RotMatrix)
VEK_REPORTING_HANDLER(sceVu0RotMatrixX)
VEK_REPORTING_HANDLER(sceVu0RotMatrixY)
VEK_REPORTING_HANDLER(sceVu0RotMatrixZ)
VEK_REPORTING_HANDLER(sceVu0RotTransPers)
VEK_REPORTING_HANDLER(sceVu0RotTransPersN)
VEK_REPORTING_HANDLER(sceVu0ScaleVector)
VEK_REPORTING_HANDLER(sceVu0ScaleVectorXYZ)
VEK_REPORTING_HANDLER(sceVu0SubVector)
VEK_REPORTING_HANDLER(sceVu0TransMatrix)
VEK_REPORTING_HANDLER(sceVu0TransposeMatrix)
VEK_REPORTING_HANDLER(sceVu0UnitMatrix)
VEK_REPORTING_HANDLER(sceVu0ViewScreenMatrix)

}  // namespace ps2_stubs

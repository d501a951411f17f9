/*
 * Handler bodies that all come from one macro, given only the entry's name.
 */
#include "stubs/tty_stubs.h"

#include "runtime/stub_reporter.h"

namespace ps2_stubs {

VEK_REPORTING_HANDLER(sceResetttyinit)
VEK_REPORTING_HANDLER(sceTtyHandler)
VEK_REPORTING_HANDLER(sceTtyInit)
VEK_REPORTING_HANDLER(sceTtyRead)
VEK_REPORTING_HANDLER(sceTtyWrite)

}  // namespace ps2_stubs

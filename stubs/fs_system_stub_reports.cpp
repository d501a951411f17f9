// File-system, system, RPC-packet and DECI2 routines that nothing carries out
// here: each reports itself to the unimplemented-stub reporter by name.

#include "stubs/fs_system_stubs.h"
#include "runtime/stub_reporter.h"

namespace ps2_stubs {

#define VEK_REPORTED_STUB(name) \
    void name(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { unimplementedStub(#name, rdram, ctx, runtime); }

VEK_REPORTED_STUB(sceFsDbChk)
VEK_REPORTED_STUB(sceFsIntrSigSema)
VEK_REPORTED_STUB(sceFsSemExit)
VEK_REPORTED_STUB(sceFsSemInit)
VEK_REPORTED_STUB(sceFsSigSema)
VEK_REPORTED_STUB(sceSetBrokenLink)
VEK_REPORTED_STUB(sceSetPtm)
VEK_REPORTED_STUB(sceRpcFreePacket)
VEK_REPORTED_STUB(sceRpcGetFPacket)
VEK_REPORTED_STUB(sceRpcGetFPacket2)
VEK_REPORTED_STUB(sceDeci2Open)
VEK_REPORTED_STUB(sceDeci2Close)
VEK_REPORTED_STUB(sceDeci2ReqSend)
VEK_REPORTED_STUB(sceDeci2Poll)
VEK_REPORTED_STUB(sceDeci2ExRecv)
VEK_REPORTED_STUB(sceDeci2ExSend)
VEK_REPORTED_STUB(sceDeci2ExReqSend)
VEK_REPORTED_STUB(sceDeci2ExLock)
VEK_REPORTED_STUB(sceDeci2ExUnLock)

#undef VEK_REPORTED_STUB

}  // namespace ps2_stubs

#pragma once
// The engine panel's "IOP/SIF" and "RPC History" tabs: the tracked IOP
// modules, the high-level IOP services, the SIF RPC servers and clients with
// copies of their guest records, and the last 256 SIF RPC events.

#include <cstdint>
#include <string>
#include <vector>

#include "iop/types.h"
#include "sif/module_table.h"
#include "sif/rpc_tables.h"

class PS2Runtime;

namespace EnginePanel {

// The name of the first active service whose SIDs hold sid; empty for none.
std::string serviceNameForSid(const std::vector<kovu::iop::IopModuleInfo>& services, uint32_t sid);
// count bytes as "%02X", one blank between two; empty for 0.
std::string hexBytes(const uint8_t* bytes, std::size_t count);
// The names of the set history flag bits, joined by ",".
std::string historyFlagNames(uint32_t flags);

// A server as its table row shows it: the record's words, all 0 unless the
// record was copied (valid).
struct ServerRow {
    uint32_t sid = 0, address = 0;
    bool valid = false;
    uint32_t function = 0, buffer = 0, cfunc = 0, receiveBuffer = 0, queue = 0;
    int32_t size = 0, rpcNumber = 0, receiveSize = 0;
};
ServerRow serverRow(const SifRpcTablesSnapshot::Server& server);

struct ClientRow {
    uint32_t address = 0, sid = 0, lastRpc = 0;
    bool busy = false;
    bool valid = false;
    uint32_t command = 0, buffer = 0, cbuffer = 0, server = 0;
};
ClientRow clientRow(const SifRpcTablesSnapshot::Client& client);

struct IopSifView {
    kovu::iop::IopDiagnostics diagnostics;
    std::vector<SifTrackedModule> modules;  // by id
    int32_t nextModuleId = 0;
    uint32_t moduleLogs = 0;
    SifRpcTablesSnapshot rpc;
};

struct RpcHistoryView {
    kovu::iop::IopDiagnostics diagnostics;
    std::vector<SifRpcHistoryEntry> rows;  // newest first
    uint64_t sequenceCounter = 0;
};

// The copies of this frame, each under the lock of its source.
IopSifView gatherIopSifView(PS2Runtime* runtime);
RpcHistoryView gatherRpcHistoryView(PS2Runtime* runtime);

void drawIopSifTab(const IopSifView& view);
void drawRpcHistoryTab(const RpcHistoryView& view);

}  // namespace EnginePanel

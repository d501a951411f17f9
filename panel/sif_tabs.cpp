/*
 * Shows the emulator's IOP modules, SIF RPC tables and RPC events in two ImGui tabs. Each tab
 * works in two steps: a gather function copies the shared tables into a view, and a draw function
 * then reads that view, so the locks taken here are released before drawing starts. Guest records
 * stay raw bytes in the view and become table rows by word index while they are drawn. SIDs get
 * their names from the service diagnostics copied into the same view. Filter choices live outside
 * the views and so carry over from frame to frame.
 */
#include "panel/sif_tabs.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "panel/panel_widgets.h"
#include "runtime/ps2_runtime.h"

namespace EnginePanel {
namespace {

using u64 = unsigned long long;

// The index counts 4-byte words, so index 9 reads bytes 36 to 39. memcpy is used because a byte
// record need not be aligned for uint32_t. Nothing here checks the bounds: the caller must know
// that the record was copied and reaches that far. The word is taken in the host's byte order,
// which matches the guest's on a little-endian host.
uint32_t recordWord(const uint8_t* record, std::size_t index) {
    uint32_t word = 0;
    std::memcpy(&word, record + index * 4, 4);
    return word;
}

// An entry's kind may be null: it then shows as an empty cell, and isCallRpc counts it as
// something other than a call.
const char* operationText(const SifRpcHistoryEntry& entry) { return entry.kind != nullptr ? entry.kind : ""; }
bool isCallRpc(const SifRpcHistoryEntry& entry) {
    return entry.kind != nullptr && std::strcmp(entry.kind, "CallRpc") == 0;
}

struct FlagName {
    uint32_t bit;
    const char* name;
};
// historyFlagNames walks this table from top to bottom, so the order here is the order of the
// names in the Flags cell. A set bit without a row here leaves no trace in the text.
constexpr FlagName kFlagNames[] = {
    {kSifHistoryNoWait, "nowait"},         {kSifHistoryIopAnswered, "hle"},
    {kSifHistoryEndDone, "callback"},      {kSifHistoryFailed, "bad-client"},
    {kSifHistoryEeServerRan, "server"},    {kSifHistoryUnanswered, "unhandled"},
    {kSifHistoryEchoed, "fallback-copy"},  {kSifHistoryZeroFilled, "fallback-zero"},
};

// The switches of the RPC History tab, for the life of the process.
bool onlyCallRpc = false;
// Either this switch or onlyCallRpc alone cuts the history table down to CallRpc rows; neither
// affects the tracer table.
bool hideBindRegisterInit = false;
// Read by the tracer table alone. It starts on, so the tracer first lists just the calls that
// nothing answered.
bool onlyUnhandled = true;

void drawModules(const IopSifView& view) {
    heading("IOP / SIF modules");
    // The list also holds modules that are not loaded, so the loaded ones are counted apart from
    // its size.
    const std::size_t loaded =
        std::size_t(std::count_if(view.modules.begin(), view.modules.end(), [](const auto& m) { return m.loaded; }));
    ImGui::Text("Tracked modules: %zu loaded=%zu nextId=%d moduleLogs=%u", view.modules.size(), loaded,
                view.nextModuleId, view.moduleLogs);
    note("This table is fed by SifLoadModule/SifLoadModuleBuffer/SifStopModule tracking.");
    static constexpr const char* columns[] = {"ID", "Loaded", "Refs", "Key", "Path"};
    // endTable is called just when beginTable returned true, as ImGui demands of its own pair; the
    // other tables here keep the same rule.
    if (!beginTable("iop_modules", columns, 180.0f)) return;
    for (const SifTrackedModule& module : view.modules) {
        ImGui::TableNextRow();
        cell("%d", module.id);
        cellText(module.loaded ? "yes" : "no");
        cell("%u", module.refCount);
        cellText(module.key);
        cellText(module.path);
    }
    endTable();
}

// Joins the stats as name=value pairs, each in its own number base: a decimal "calls" of 3 and a
// hexadecimal "mask" of 255 give "calls=3, mask=0xff". A service without stats gives "-", so its
// cell is not blank.
std::string metricsText(const kovu::iop::IopModuleInfo& service) {
    if (service.stats.empty()) return "-";
    std::string text;
    for (const kovu::iop::IopServiceStat& stat : service.stats) {
        if (!text.empty()) text += ", ";
        text += stat.name + "=" +
                (stat.hexadecimal ? formatText("0x%llx", u64(stat.value)) : formatText("%llu", u64(stat.value)));
    }
    return text;
}

void drawServices(const IopSifView& view) {
    heading("kovuIOP HLE services");
    static constexpr const char* columns[] = {"Service", "Active", "SID", "EE server", "Metrics"};
    if (beginTable("iop_hle_services", columns)) {
        for (const kovu::iop::IopModuleInfo& service : view.diagnostics.services) {
            // Without this branch a service that has no SIDs would vanish from the table, since
            // the loop below makes one row for each SID.
            if (service.serviceIds.empty()) {
                ImGui::TableNextRow();
                cellText(service.name);
                cellText(service.active ? "yes" : "no");
                cellText("-");
                cellText("-");
                cell("%zu", service.stats.size());
                continue;
            }
            // Built once for each service, as the same text is repeated in the row of each of its
            // SIDs.
            const std::string metrics = metricsText(service);
            for (uint32_t sid : service.serviceIds) {
                // Tells whether the guest has also registered a server of its own under this SID,
                // so an HLE service and an EE server can show up side by side.
                const bool eeServer = std::any_of(view.rpc.servers.begin(), view.rpc.servers.end(),
                                                  [&](const auto& server) { return server.sid == sid; });
                ImGui::TableNextRow();
                cellText(service.name);
                cellText(service.active ? "yes" : "no");
                cell("0x%08X", sid);
                cellText(eeServer ? "yes" : "no");
                cellText(metrics);
            }
        }
        endTable();
    }
    // The notes are drawn even when the table was not. Passing the line through "%s" keeps a
    // percent sign in it from being read as a format.
    for (const std::string& line : view.diagnostics.notes) note("%s", line.c_str());
}

void drawRpcState(const IopSifView& view) {
    const SifRpcTablesSnapshot& rpc = view.rpc;
    const auto& services = view.diagnostics.services;
    heading("SIF RPC state");
    ImGui::Text("initialized=%u servers=%zu clients=%zu nextId=%u packetIndex=%u serverIndex=%u activeQueue=0x%08X",
                unsigned(rpc.initialized), rpc.servers.size(), rpc.clients.size(), rpc.nextId, rpc.packetIndex,
                rpc.serverIndex, rpc.activeQueue);
    static constexpr const char* serverColumns[] = {"SID", "Name", "sd*", "func", "buf",
                                                    "size", "cfunc", "queue", "recv", "rpc#"};
    if (beginTable("rpc_servers", serverColumns, 180.0f)) {
        for (const auto& server : rpc.servers) {
            // A server whose record could not be copied still gets its row, with SID and address
            // filled in and zeros in the cells that come from the record.
            const ServerRow row = serverRow(server);
            ImGui::TableNextRow();
            cell("0x%08X", row.sid);
            cellText(serviceNameForSid(services, row.sid));
            cell("0x%08X", row.address);
            cell("0x%08X", row.function);
            cell("0x%08X", row.buffer);
            cell("%d", row.size);
            cell("0x%08X", row.cfunc);
            cell("0x%08X", row.queue);
            cell("0x%08X/%d", row.receiveBuffer, row.receiveSize);
            cell("%d", row.rpcNumber);
        }
        endTable();
    }
    static constexpr const char* clientColumns[] = {"client*", "SID", "Name", "Busy",  "LastRpc",
                                                    "cmd",     "buf", "cbuf", "server*"};
    if (beginTable("rpc_clients", clientColumns, 160.0f)) {
        for (const auto& client : rpc.clients) {
            const ClientRow row = clientRow(client);
            ImGui::TableNextRow();
            cell("0x%08X", row.address);
            cell("0x%08X", row.sid);
            cellText(serviceNameForSid(services, row.sid));
            cell("%u", unsigned(row.busy));
            cell("0x%08X", row.lastRpc);
            cell("0x%08X", row.command);
            cell("0x%08X", row.buffer);
            cell("0x%08X", row.cbuffer);
            cell("0x%08X", row.server);
        }
        endTable();
    }
}

}  // namespace

std::string serviceNameForSid(const std::vector<kovu::iop::IopModuleInfo>& services, uint32_t sid) {
    for (const kovu::iop::IopModuleInfo& service : services) {
        // An inactive service is passed over even when it lists the SID, so a later active one can
        // still give the name.
        if (service.active &&
            std::find(service.serviceIds.begin(), service.serviceIds.end(), sid) != service.serviceIds.end()) {
            return service.name;
        }
    }
    return {};
}

std::string hexBytes(const uint8_t* bytes, std::size_t count) {
    std::string text;
    text.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        // Holds the longest piece: a blank, two digits and the terminating zero. The bytes 0A and
        // FF become "0A FF", five characters, within the six reserved.
        char pair[4];
        std::snprintf(pair, sizeof(pair), i == 0 ? "%02X" : " %02X", bytes[i]);
        text += pair;
    }
    return text;
}

std::string historyFlagNames(uint32_t flags) {
    std::string text;
    for (const FlagName& flag : kFlagNames) {
        // With kSifHistoryNoWait and kSifHistoryFailed set, the loop yields "nowait,bad-client".
        if ((flags & flag.bit) == 0) continue;
        if (!text.empty()) text += ',';
        text += flag.name;
    }
    return text;
}

ServerRow serverRow(const SifRpcTablesSnapshot::Server& server) {
    ServerRow row;
    // SID and address come from the snapshot itself, not from the guest record, so they are set
    // before the validity check.
    row.sid = server.sid;
    row.address = server.address;
    // Address 0 is a null record pointer even though RDRAM 0 exists.
    row.valid = server.backed && server.address != 0;
    // Leaving here keeps a record that was not copied from being read. Past this point the
    // furthest read is word 16, bytes 64 to 67.
    if (!row.valid) return row;
    row.function = recordWord(server.record, 1);
    row.buffer = recordWord(server.record, 2);
    // Sizes and the RPC number are made signed, so a guest value of 0xFFFFFFFF shows as -1.
    row.size = int32_t(recordWord(server.record, 3));
    row.cfunc = recordWord(server.record, 4);
    row.rpcNumber = int32_t(recordWord(server.record, 9));
    row.receiveBuffer = recordWord(server.record, 10);
    row.receiveSize = int32_t(recordWord(server.record, 11));
    row.queue = recordWord(server.record, 16);
    return row;
}

ClientRow clientRow(const SifRpcTablesSnapshot::Client& client) {
    ClientRow row;
    row.address = client.address;
    // SID, last function and busy state come from the runtime's own table entry, so they hold even
    // when the guest record was not copied.
    row.sid = client.entry.sid;
    row.lastRpc = client.entry.lastFunction;
    row.busy = client.entry.busy;
    row.valid = client.backed && client.address != 0;
    if (!row.valid) return row;
    row.command = recordWord(client.record, 4);
    row.buffer = recordWord(client.record, 5);
    row.cbuffer = recordWord(client.record, 6);
    row.server = recordWord(client.record, 9);
    return row;
}

IopSifView gatherIopSifView(PS2Runtime* runtime) {
    IopSifView view;
    // Without a runtime or its IOP the diagnostics stay empty, but modules and RPC tables are
    // still gathered, because they are not reached through the runtime.
    if (runtime != nullptr && runtime->iop != nullptr) view.diagnostics = runtime->iopDiagnostics();
    {
        SifTrackedModuleTable& table = sifTrackedModuleTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        view.modules.reserve(table.modules.size());
        for (const auto& [id, module] : table.modules) view.modules.push_back(module);
        view.nextModuleId = table.nextId;
        view.moduleLogs = table.moduleLogLines;
    }
    // Sorts the copy after the lock is released, so the table is held no longer than the copying
    // takes.
    std::sort(view.modules.begin(), view.modules.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    // Copies each guest record under the table lock, through the range check.
    view.rpc = snapshotSifRpcTables(runtime != nullptr ? runtime->memory.getRDRAM() : nullptr);
    // This tab does not show the events; gatherRpcHistoryView makes its own copy of them.
    view.rpc.history.clear();
    return view;
}

RpcHistoryView gatherRpcHistoryView(PS2Runtime* runtime) {
    RpcHistoryView view;
    if (runtime != nullptr && runtime->iop != nullptr) view.diagnostics = runtime->iopDiagnostics();
    // Reserved before locking, so that pushing up to kHistorySize rows does not reallocate while
    // the table is held.
    view.rows.reserve(SifRpcTables::kHistorySize);
    {
        SifRpcTables& tables = sifRpcTables();
        std::lock_guard<std::mutex> lock(tables.mutex);
        view.sequenceCounter = tables.lastSequence;
        for (const SifRpcHistoryEntry& entry : tables.history) {
            // Sequence 0 marks a slot that holds no event yet.
            if (entry.sequence != 0) view.rows.push_back(entry);
        }
    }
    // Once the ring has wrapped, slot order is no longer event order: slots holding 257, 2 and 3
    // must come out as 257, 3, 2.
    std::sort(view.rows.begin(), view.rows.end(), [](const auto& a, const auto& b) { return a.sequence > b.sequence; });
    return view;
}

void drawIopSifTab(const IopSifView& view) {
    drawModules(view);
    drawServices(view);
    drawRpcState(view);
}

void drawRpcHistoryTab(const RpcHistoryView& view) {
    const auto& services = view.diagnostics.services;
    ImGui::Text("RPC events: %zu captured, nextSeq=%llu", view.rows.size(), u64(view.sequenceCounter));
    note("Ring buffer fed by SifInitRpc/SifBindRpc/SifRegisterRpc/SifCallRpc.");
    // The checkboxes write the switches before the tables are built, so a click takes effect in
    // the same frame.
    ImGui::Checkbox("Only CallRpc", &onlyCallRpc);
    ImGui::SameLine();
    ImGui::Checkbox("Hide bind/register/init", &hideBindRegisterInit);

    heading("IOP/RPC tracer");
    note("Unhandled rows are RPC calls that no HLE service or EE server callback consumed; the runtime used "
         "copy/zero fallback.");
    ImGui::Checkbox("Only unhandled", &onlyUnhandled);
    static constexpr const char* tracerColumns[] = {"Seq",  "SID",  "Name",        "Rpc#",       "PC",
                                                    "Send", "Recv", "Send[0..15]", "Recv[0..15]"};
    if (beginTable("iop_rpc_tracer", tracerColumns, 220.0f, ImGuiTableFlags_SizingFixedFit)) {
        for (const SifRpcHistoryEntry& entry : view.rows) {
            // The tracer lists calls whatever the two switches above say; its own switch then
            // drops those without the unanswered flag.
            if (!isCallRpc(entry) || (onlyUnhandled && (entry.flags & kSifHistoryUnanswered) == 0)) continue;
            ImGui::TableNextRow();
            cell("%llu", u64(entry.sequence));
            cell("0x%08X", entry.sid);
            cellText(serviceNameForSid(services, entry.sid));
            cell("0x%08X", entry.functionNumber);
            cell("0x%08X", entry.pc);
            cell("0x%08X/%u", entry.sendAddress, entry.sendSize);
            cell("0x%08X/%u", entry.receiveAddress, entry.receiveSize);
            // The captured count is capped at the size of the entry's byte array, so hexBytes
            // cannot read past it.
            cellText(hexBytes(entry.sendBytes, std::min<std::size_t>(entry.sendCaptured, sizeof(entry.sendBytes))));
            cellText(hexBytes(entry.receiveBytes,
                              std::min<std::size_t>(entry.receiveCaptured, sizeof(entry.receiveBytes))));
        }
        endTable();
    }

    // The cells below are filled in the order of these titles, so a new column needs its cell at
    // the same place in the row.
    static constexpr const char* historyColumns[] = {
        "Seq",  "Op",    "TID",   "PC",        "RA",   "SID",     "Name",     "Rpc#", "Client", "Server",
        "Send", "SSize", "Recv",  "RSize",     "ResultPtr", "Mode", "EndFunc", "EndParam", "Sema", "Flags"};
    if (!beginTable("rpc_history", historyColumns, 360.0f, ImGuiTableFlags_SizingFixedFit)) return;
    const bool callsOnly = onlyCallRpc || hideBindRegisterInit;
    for (const SifRpcHistoryEntry& entry : view.rows) {
        if (callsOnly && !isCallRpc(entry)) continue;
        ImGui::TableNextRow();
        cell("%llu", u64(entry.sequence));
        cellText(operationText(entry));
        cell("%u", uint32_t(entry.threadId));
        cell("0x%08X", entry.pc);
        cell("0x%08X", entry.ra);
        cell("0x%08X", entry.sid);
        // Names are looked up among the services active at gathering time, so an old event may
        // show a different name, or none, once services change.
        cellText(serviceNameForSid(services, entry.sid));
        cell("0x%08X", entry.functionNumber);
        cell("0x%08X", entry.client);
        cell("0x%08X", entry.server);
        cell("0x%08X", entry.sendAddress);
        cell("%u", entry.sendSize);
        cell("0x%08X", entry.receiveAddress);
        cell("%u", entry.receiveSize);
        cell("0x%08X", entry.replyAddress);
        cell("0x%08X", entry.mode);
        cell("0x%08X", entry.endFunction);
        cell("0x%08X", entry.endParameter);
        cell("0x%08X", entry.semaphore);
        cellText(historyFlagNames(entry.flags));
    }
    endTable();
}

}  // namespace EnginePanel

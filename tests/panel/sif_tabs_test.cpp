// The IOP/SIF and RPC History tabs: the row builders over guest records,
// the flag and byte texts, service names, and both tabs drawn from fixed
// copies; the history copy over the process-wide RPC tables.

#include "panel/sif_tabs.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/panel/imgui_headless.h"

namespace {

using namespace EnginePanel;
using kovu::iop::IopModuleInfo;

// The index counts 32-bit words, not bytes: word 3 starts at byte 12. The copy works for a record
// of any alignment and writes host byte order. Nothing checks the range, so the caller must keep
// index * 4 + 4 within the record.
void putWord(uint8_t* record, std::size_t index, uint32_t value) { std::memcpy(record + index * 4, &value, 4); }

// Three shapes of service: padman is active with two SIDs, cdvd has a SID but is not active, and
// loader is active with no SID. The flag on a counter selects hex, so padman's counters are drawn
// as "reads=0xff, opens=2".
std::vector<IopModuleInfo> services() {
    IopModuleInfo pad{"padman", {0x80000100, 0x80000101}, true, {{"reads", 255, true}, {"opens", 2, false}}};
    IopModuleInfo idle{"cdvd", {0x80000592}, false, {}};
    IopModuleInfo plain{"loader", {}, true, {{"loads", 3, false}}};
    return {pad, idle, plain};
}

TEST(SifRows, ARecordThatWasNotCopiedOrIsNullGivesZeros) {
    SifRpcTablesSnapshot::Server server;
    server.sid = 0x80000100;
    server.address = 0x00200000;
    server.backed = true;
    // Each word holds 0x1000 plus its own index, so an expected value names the word it was read
    // from: 0x1009 is word 9. Word 3 is then replaced by -5 to show that the size is read as
    // signed.
    for (std::size_t word = 0; word < 17; ++word) putWord(server.record, word, 0x1000 + uint32_t(word));
    putWord(server.record, 3, uint32_t(-5));
    const ServerRow row = serverRow(server);
    EXPECT_TRUE(row.valid);
    EXPECT_EQ(row.function, 0x1001u);
    EXPECT_EQ(row.buffer, 0x1002u);
    EXPECT_EQ(row.size, -5);
    EXPECT_EQ(row.cfunc, 0x1004u);
    EXPECT_EQ(row.rpcNumber, 0x1009);
    EXPECT_EQ(row.receiveBuffer, 0x100Au);
    EXPECT_EQ(row.receiveSize, 0x100B);
    EXPECT_EQ(row.queue, 0x1010u);

    // Either condition alone makes a row invalid: a non-null address that is not backed, or a null
    // address marked as backed. The record still holds the words written above, so the zeros show
    // that serverRow ignores it, while the SID and address are carried over.
    for (auto [address, backed] : {std::pair{0x00200000u, false}, std::pair{0u, true}}) {
        server.address = address;
        server.backed = backed;
        const ServerRow invalid = serverRow(server);
        EXPECT_FALSE(invalid.valid);
        EXPECT_EQ(invalid.sid, 0x80000100u);
        EXPECT_EQ(invalid.address, address);
        // An OR of the fields is zero only when each of them is zero, so one check covers them
        // all.
        EXPECT_EQ(invalid.function | invalid.buffer | invalid.cfunc | invalid.receiveBuffer | invalid.queue, 0u);
        EXPECT_EQ(invalid.size | invalid.rpcNumber | invalid.receiveSize, 0);
    }

    SifRpcTablesSnapshot::Client client;
    client.address = 0x00300000;
    client.entry = SifRpcClientEntry{true, 7, 0x80000100};
    for (std::size_t word = 0; word < 10; ++word) putWord(client.record, word, 0x2000 + uint32_t(word));
    // The record is filled and the address is not null, but backed is still false, so the row must
    // stay invalid.
    const ClientRow copied = clientRow(client);
    EXPECT_FALSE(copied.valid);
    EXPECT_EQ(copied.command, 0u);
    client.backed = true;
    const ClientRow valid = clientRow(client);
    EXPECT_EQ(valid.command, 0x2004u);
    EXPECT_EQ(valid.buffer, 0x2005u);
    EXPECT_EQ(valid.cbuffer, 0x2006u);
    EXPECT_EQ(valid.server, 0x2009u);
    // This comes from the client's table entry, which was given 7 above, and not from a word of
    // the guest record.
    EXPECT_EQ(valid.lastRpc, 7u);
}

TEST(SifRows, FlagNamesBytesAndServiceNames) {
    // Bits without a name are skipped silently: 0x20 and 0x200 give an empty text, and 0x1FF sets
    // nine bits but lists eight names. 0x41 is 0x40 | 0x01, hence "nowait,unhandled".
    const std::pair<uint32_t, const char*> flags[] = {
        {0x41, "nowait,unhandled"}, {0x0, ""}, {0x1FF, "nowait,hle,callback,bad-client,server,unhandled,fallback-copy,fallback-zero"},
        {0x20 | 0x200, ""}, {0x180, "fallback-copy,fallback-zero"}};
    for (const auto& [bits, text] : flags) EXPECT_EQ(historyFlagNames(bits), text) << bits;

    const uint8_t bytes[] = {0x00, 0xAB, 0x7F};
    EXPECT_EQ(hexBytes(bytes, 3), "00 AB 7F");
    EXPECT_EQ(hexBytes(bytes, 0), "");

    // This is padman's second SID, so the lookup has to go through the whole list of a service and
    // not stop at its first.
    EXPECT_EQ(serviceNameForSid(services(), 0x80000101), "padman");
    EXPECT_EQ(serviceNameForSid(services(), 0x80000592), "");  // its service is not active
    EXPECT_EQ(serviceNameForSid(services(), 0x12345678), "");
}

TEST(IopSifTab, ModulesServicesServersAndClients) {
    vektest::HeadlessImGui imgui;
    IopSifView view;
    view.diagnostics.services = services();
    view.diagnostics.notes = {"loaded padman from host"};
    // Only the first module has its last flag set, which gives loaded=1 beside two tracked
    // modules.
    view.modules = {SifTrackedModule{1, "rom0:PADMAN", "rom0:padman", 2, true},
                    SifTrackedModule{2, "host:x.irx", "host:x.irx", 0, false}};
    view.nextModuleId = 3;
    view.moduleLogs = 4;
    SifRpcTablesSnapshot::Server server;
    server.sid = 0x80000100;
    // A null address makes this an invalid row. It must still be listed under its SID, with zeros
    // in place of the record's values.
    server.address = 0;
    view.rpc.servers = {server};
    view.rpc.initialized = true;
    view.rpc.nextId = 2;
    const std::string text = imgui.frame([&] { drawIopSifTab(view); });
    for (const char* line : {"Tracked modules: 2 loaded=1 nextId=3 moduleLogs=4", "rom0:padman", "host:x.irx",
                             "reads=0xff, opens=2", "loaded padman from host",
                             "initialized=1 servers=1 clients=0 nextId=2 packetIndex=0 serverIndex=0 "
                             "activeQueue=0x00000000",
                             "0x80000100", "0x00000000/0"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    // Two rows for the two SIDs of padman, the first with its EE server.
    const std::size_t first = text.find("0x80000100");
    // The search starts at the first SID, so the row for the second must come after it.
    EXPECT_NE(text.find("0x80000101", first), std::string::npos);
}

SifRpcHistoryEntry historyEntry(uint64_t sequence, const char* kind, uint32_t flags) {
    SifRpcHistoryEntry entry;
    entry.sequence = sequence;
    entry.kind = kind;
    entry.flags = flags;
    entry.sid = 0x80000100;
    return entry;
}

TEST(RpcHistoryTab, TracerShowsUnhandledCallsAndTheHistoryIsNewestFirst) {
    vektest::HeadlessImGui imgui;
    RpcHistoryView view;
    view.diagnostics.services = services();
    view.sequenceCounter = 3;
    SifRpcHistoryEntry unhandled = historyEntry(3, "CallRpc", 0x41);
    // Only the captured bytes are to be drawn, so this count has to match the two bytes stored
    // below; they appear as "CA FE".
    unhandled.sendCaptured = 2;
    unhandled.sendBytes[0] = 0xCA;
    unhandled.sendBytes[1] = 0xFE;
    // The rows go in newest first, sequence 3 down to 1, which is the order gatherRpcHistoryView
    // delivers.
    view.rows = {unhandled, historyEntry(2, "CallRpc", 0x2), historyEntry(1, "BindRpc", 0)};
    const std::string text = imgui.frame([&] { drawRpcHistoryTab(view); });
    EXPECT_NE(text.find("RPC events: 3 captured, nextSeq=3"), std::string::npos) << text;
    EXPECT_NE(text.find("CA FE"), std::string::npos) << text;
    EXPECT_NE(text.find("nowait,unhandled"), std::string::npos) << text;
    EXPECT_NE(text.find("BindRpc"), std::string::npos) << text;
    EXPECT_NE(text.find("padman"), std::string::npos) << text;
    // The unhandled call is drawn in the tracer as well. Searching from the history table's header
    // onwards keeps that earlier copy out of the order check.
    const std::size_t history = text.find("EndParam");  // the history table's header
    ASSERT_NE(history, std::string::npos);
    EXPECT_LT(text.find("nowait,unhandled", history), text.find("BindRpc", history));

    const std::string empty = imgui.frame([&] { drawRpcHistoryTab(RpcHistoryView{}); });
    EXPECT_NE(empty.find("RPC events: 0 captured, nextSeq=0"), std::string::npos) << empty;
}

TEST(RpcHistoryTab, TheCopyKeepsTheLast256EventsNewestFirst) {
    // The RPC tables are shared by the whole process: this reset makes numbering start at 1, and
    // the one after the copy leaves no events for other tests.
    resetSifRpcTables();
    // The entries carry sequence 0, so the numbers checked below are given by the recorder. Of 1
    // to 300 the last 256 are kept: 300 - 256 = 44 are dropped and 45 is the oldest.
    for (int event = 0; event < 300; ++event) recordSifRpcHistory(historyEntry(0, "CallRpc", 0));
    const RpcHistoryView view = gatherRpcHistoryView(nullptr);
    resetSifRpcTables();
    ASSERT_EQ(view.rows.size(), 256u);
    EXPECT_EQ(view.sequenceCounter, 300u);
    EXPECT_EQ(view.rows.front().sequence, 300u);
    EXPECT_EQ(view.rows.back().sequence, 45u);
}

}  // namespace

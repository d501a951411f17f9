#pragma once
// The EE side's SIF RPC state: the tables that tie the game's client records
// to server records (its own or proxy records of the RPC buffer pool), the
// active-queue chain and the 256-record RPC history ring, all under the one
// RPC table lock. The engine panel copies them under the same lock.

#include <array>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "runtime/guest_function.h"

// One record of the RPC history ring (128 bytes).
struct SifRpcHistoryEntry {
    uint64_t sequence = 0;      // 0: the slot is empty
    const char* kind = nullptr;  // "CallRpc", "BindRpc", "RegisterRpc", "InitRpc"
    uint32_t pc = 0;
    uint32_t ra = 0;
    int32_t threadId = 0;  // current guest thread, 0 = none
    uint32_t sid = 0;
    uint32_t functionNumber = 0;
    uint32_t client = 0;
    uint32_t server = 0;
    uint32_t sendAddress = 0;
    uint32_t sendSize = 0;
    uint32_t receiveAddress = 0;
    uint32_t receiveSize = 0;
    uint32_t replyAddress = 0;
    uint32_t mode = 0;
    uint32_t endFunction = 0;
    uint32_t endParameter = 0;
    uint32_t semaphore = 0;
    uint32_t flags = 0;  // kSifHistory* bits
    uint32_t sendCaptured = 0;
    uint32_t receiveCaptured = 0;
    uint8_t sendBytes[16] = {};
    uint8_t receiveBytes[16] = {};
    int32_t result = 0;  // 0, or -1 on failure
};
static_assert(sizeof(SifRpcHistoryEntry) == 128);

// Flag bits of SifRpcHistoryEntry::flags (bit 5 is never set).
inline constexpr uint32_t kSifHistoryNoWait = 1u << 0;
inline constexpr uint32_t kSifHistoryIopAnswered = 1u << 1;
inline constexpr uint32_t kSifHistoryEndDone = 1u << 2;
inline constexpr uint32_t kSifHistoryFailed = 1u << 3;  // a record pointer was not backed
inline constexpr uint32_t kSifHistoryEeServerRan = 1u << 4;
inline constexpr uint32_t kSifHistoryUnanswered = 1u << 6;
inline constexpr uint32_t kSifHistoryEchoed = 1u << 7;
inline constexpr uint32_t kSifHistoryZeroFilled = 1u << 8;

// What the tables keep of one client record address.
struct SifRpcClientEntry {
    bool busy = false;  // from the start of a call until its finishing step
    uint32_t lastFunction = 0;
    uint32_t sid = 0;  // given at the last bind; 0 for a client never bound
};

struct SifRpcTables {
    static constexpr size_t kHistorySize = 256;

    std::mutex mutex;  // the RPC table lock, over every field below
    bool initialized = false;  // set by the first SifInitRpc, never cleared
    uint32_t nextId = 1;       // next client id handed out by SifBindRpc
    uint32_t activeQueue = 0;  // guest address of the first queue record, 0 = none
    std::unordered_map<uint32_t, uint32_t> servers;  // sid -> server record address
    std::unordered_map<uint32_t, SifRpcClientEntry> clients;  // client record address -> entry
    std::array<SifRpcHistoryEntry, kHistorySize> history{};
    uint64_t lastSequence = 0;

    // Lock held: numbers the entry with the next sequence number and stores
    // it in slot (sequence & 0xFF).
    void recordLocked(SifRpcHistoryEntry entry);
    // Lock held: empty tables, counters back to their start, history cleared
    // (the first SifInitRpc). The initialized flag is not touched.
    void clearLocked();
    // Lock held: whether some sid is bound to the server record address.
    bool serverHeldLocked(uint32_t address) const;
};

// Process-wide; built on first use and never destroyed.
SifRpcTables& sifRpcTables();

// What the engine panel shows of the tables, copied under the table lock.
struct SifRpcTablesSnapshot {
    struct Server {
        uint32_t sid = 0;
        uint32_t address = 0;
        bool backed = false;      // the record lies whole in guest memory
        uint8_t record[68] = {};  // its bytes when backed
    };
    struct Client {
        uint32_t address = 0;
        SifRpcClientEntry entry;
        bool backed = false;
        uint8_t record[40] = {};
    };
    bool initialized = false;
    uint32_t nextId = 0;
    uint32_t packetIndex = 0;  // client blocks taken from the pool
    uint32_t serverIndex = 0;  // server blocks taken from the pool
    uint32_t activeQueue = 0;
    std::vector<Server> servers;             // by sid
    std::vector<Client> clients;             // by address
    std::vector<SifRpcHistoryEntry> history;  // the non-empty records, oldest first
};
SifRpcTablesSnapshot snapshotSifRpcTables(uint8_t* rdram);

// Takes the table lock and records the entry.
void recordSifRpcHistory(const SifRpcHistoryEntry& entry);
// A history entry of the given kind with the caller's pc and ra and the
// current guest thread (0 without a scheduler).
SifRpcHistoryEntry sifHistoryEntry(const char* kind, const R5900Context* ctx, PS2Runtime* runtime);
// The non-empty history records, oldest first, copied under the lock.
std::vector<SifRpcHistoryEntry> copySifRpcHistory();
// Back to the state of a process that never called SifInitRpc, the RPC
// buffer pool's counters included. For tests.
void resetSifRpcTables();

// Lock held: a fresh proxy server block of the RPC buffer pool for a sid,
// skipping blocks that a sid is still bound to; 0 when none is free.
uint32_t takeProxyServerBlockLocked(SifRpcTables& tables, uint8_t* rdram);

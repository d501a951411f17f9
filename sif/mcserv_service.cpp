// McservService: the memory-card server's RPC protocol turned into the EE
// side's memory-card calls. The game sends one of two parameter blocks (a
// 48-byte request block or a 1,044-byte name block); each served function is
// one IopHost::memoryCardRequest whose recorded result is the one-word reply.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include "iop/host.h"
#include "sif/iop_service.h"

namespace kovu::iop::detail {

namespace {

// The reply word for an unknown function number and for a parameter block that is absent, too
// short or unreadable.
constexpr int32_t kMcservRefused = -5;
// Caps the warnings between two resets, since reset() sets the counter back to zero.
constexpr uint32_t kUnknownLogLimit = 32;

// Request block (48 bytes) and name block (1,044 bytes), little-endian words.
constexpr uint32_t kRequestBlockSize = 48;
constexpr uint32_t kNameBlockSize = 1044;
// The name is handed to the card call as a guest address inside the send buffer, not as copied
// text.
constexpr uint32_t kNameOffset = 20;
// Inline write data fills the tail of the request block: 32 + 16 = 48, so a full inline part ends
// exactly where the block does.
constexpr uint32_t kInlineOffset = 32;
constexpr uint32_t kInlineMax = 16;
constexpr uint32_t kMkdirModeBit = 0x40;

// None marks the functions that are answered without reading the send buffer.
enum class Block : uint8_t { None, Request, Name };

// What a function does, apart from its number: the two numberings share these values, so serve()
// needs one case for both and looks at firstSet only where the result areas differ.
enum class Work : uint8_t {
    GetInfo, OpenOrMkdir, Close, Seek, Read, Write, Flush, Chdir, GetDir, SetFileInfo, Delete, Format,
    Unformat, EntrySpace, Nothing, InitOneWord, InitThreeWords,
};

struct McservFunction {
    uint32_t function;
    bool firstSet;  // the first numbering; the second set starts at 112
    Block block;
    Work work;
};

// clang-format off
constexpr McservFunction kFunctions[] = {
    {1, true, Block::Request, Work::GetInfo},       {120, false, Block::Request, Work::GetInfo},
    {2, true, Block::Name, Work::OpenOrMkdir},      {113, false, Block::Name, Work::OpenOrMkdir},
    {3, true, Block::Request, Work::Close},         {114, false, Block::Request, Work::Close},
    {4, true, Block::Request, Work::Seek},          {117, false, Block::Request, Work::Seek},
    {5, true, Block::Request, Work::Read},          {115, false, Block::Request, Work::Read},
    {6, true, Block::Request, Work::Write},         {116, false, Block::Request, Work::Write},
    {10, true, Block::Request, Work::Flush},        {122, false, Block::Request, Work::Flush},
    {12, true, Block::Name, Work::Chdir},           {123, false, Block::Name, Work::Chdir},
    {13, true, Block::Name, Work::GetDir},          {118, false, Block::Name, Work::GetDir},
    {14, true, Block::Name, Work::SetFileInfo},     {124, false, Block::Name, Work::SetFileInfo},
    {15, true, Block::Name, Work::Delete},          {121, false, Block::Name, Work::Delete},
    {16, true, Block::Request, Work::Format},       {119, false, Block::Request, Work::Format},
    {17, true, Block::Request, Work::Unformat},     {128, false, Block::Request, Work::Unformat},
    {18, true, Block::Name, Work::EntrySpace},
    {20, true, Block::Request, Work::Nothing},
    {112, false, Block::None, Work::InitOneWord},
    {254, false, Block::None, Work::InitThreeWords},
};
// clang-format on

const McservFunction* findFunction(uint32_t function) {
    // Function numbers are unique in the table, so the first match is the only one; null sends the
    // caller down the refusal path.
    for (const McservFunction& entry : kFunctions) {
        if (entry.function == function) return &entry;
    }
    return nullptr;
}

// The parameter block of a call, read whole from the send buffer.
class ParameterBlock {
public:
    // Yields nothing for a null address, a short send buffer or a failed guest read, and the
    // caller then refuses the call. A longer buffer is accepted and its surplus ignored: 1,043
    // bytes fail for a name block, 1,044 or more pass.
    static std::optional<ParameterBlock> read(IopHost& host, const IopRpcCall& call, Block kind) {
        // Block::None would count as a request block here; handleRpc answers the init functions
        // before it gets this far.
        const uint32_t size = kind == Block::Name ? kNameBlockSize : kRequestBlockSize;
        ParameterBlock block;
        if (call.sendAddress == 0 || call.sendSize < size) return std::nullopt;
        if (!host.readGuest(call.sendAddress, block.bytes_.data(), size)) return std::nullopt;
        return block;
    }
    // The offset is not checked, so it must leave four bytes inside the array. memcpy avoids an
    // unaligned or aliased read, and the value comes out in host byte order, which has to be
    // little-endian to match the guest.
    int32_t word(uint32_t offset) const {
        int32_t value;
        std::memcpy(&value, bytes_.data() + offset, sizeof(value));
        return value;
    }

private:
    // Sized for the larger block and zero-filled, so bytes after a 48-byte request block read as
    // zero.
    std::array<uint8_t, kNameBlockSize> bytes_{};
};

class McservService final : public IopService {
public:
    explicit McservService(IopHost& host) : host_(host) {}

    std::string_view name() const override { return "MCSERV"; }
    std::span<const uint32_t> serviceIds() const override { return kServiceIds; }
    std::span<const std::string_view> moduleNames() const override { return kModuleNames; }

    // The lock is released before the card call, so the host is not entered with the mutex held.
    // The init operation is the same one that the guest's init functions issue.
    void reset() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            unknownLogs_ = 0;
        }
        card(kMcOpInit);
    }

    // Every path ends in handledAt, so a refused or unknown function also counts as handled; the
    // game learns of the refusal from the reply word alone.
    IopRpcResult handleRpc(const IopRpcCall& call) override {
        const McservFunction* function = findFunction(call.functionNumber);
        if (function == nullptr) {
            noteUnknown(call);
            writeReply(call, {kMcservRefused}, 1);
        } else if (function->work == Work::InitOneWord || function->work == Work::InitThreeWords) {
            const int32_t initResult = card(kMcOpInit);
            // Both init kinds build the same three words, and the count decides how many go out:
            // InitOneWord sends just the card result.
            writeReply(call, {initResult, 0x205, 0x206}, function->work == Work::InitOneWord ? 1 : 3);
        } else {
            const std::optional<ParameterBlock> block = ParameterBlock::read(host_, call, function->block);
            // The block is checked before serve() runs, so a bad block causes no card operation
            // and leaves the result areas untouched.
            writeReply(call, {block ? serve(*function, *block, call) : kMcservRefused}, 1);
        }
        return handledAt(call);
    }

    void appendStats(std::vector<IopServiceStat>& stats) override {
        // Statistics may be read from another thread while noteUnknown counts on the game thread.
        std::lock_guard<std::mutex> lock(mutex_);
        stats.push_back({"unknown_rpc_logs", unknownLogs_, false});
    }

private:
    static constexpr std::array<uint32_t, 2> kServiceIds = {0x80000400u, 0x80000480u};
    static constexpr std::array<std::string_view, 2> kModuleNames = {"mcserv", "xmcserv"};

    // Packs up to five argument words for one host request; those an operation does not use stay
    // zero. The unsigned result is reread as signed so that callers can test for negative errors.
    int32_t card(uint32_t operation, int32_t a = 0, int32_t b = 0, int32_t c = 0, int32_t d = 0, int32_t e = 0) {
        MemoryCardRequest request;
        request.operation = operation;
        const int32_t words[5] = {a, b, c, d, e};
        std::memcpy(request.arguments, words, sizeof(words));
        return int32_t(host_.memoryCardRequest(request));
    }

    // The result area of GetInfo and Read: 192 bytes (first set) or 64.
    void clearResultArea(uint32_t area, bool firstSet) {
        if (area != 0) host_.zeroGuest(area, firstSet ? 192 : 64);
    }

    // Runs one table function and returns its reply word. Word offsets depend on the block kind: a
    // request block has its descriptor at 0 but port-style calls such as Format take words 4 and
    // 8, while name-block calls take words 0 and 4.
    int32_t serve(const McservFunction& function, const ParameterBlock& block, const IopRpcCall& call) {
        // Points at the name in guest memory: a send buffer at 0x00100000 gives 0x00100014. It has
        // a meaning only for functions that use the name block.
        const int32_t nameAddress = int32_t(call.sendAddress + kNameOffset);
        switch (function.work) {
            case Work::GetInfo: {
                const uint32_t area = uint32_t(block.word(28));
                // Without a result area the request carries no output addresses, and the reply
                // word is the whole answer.
                if (area == 0) return card(kMcOpGetInfo, block.word(4), block.word(8));
                clearResultArea(area, function.firstSet);
                // The third output address lies at offset 0x90 (144), which fits the first set's
                // 192-byte area but would fall outside the 64 bytes of the second set, so that set
                // passes 0.
                return card(kMcOpGetInfo, block.word(4), block.word(8), int32_t(area), int32_t(area + 4),
                            function.firstSet ? int32_t(area + 0x90) : 0);
            }
            case Work::OpenOrMkdir:
                // One function serves both jobs. Mode 0x42 has bit 0x40 set and makes a directory,
                // without passing the mode on; mode 0x02 opens a file.
                if ((uint32_t(block.word(8)) & kMkdirModeBit) != 0) {
                    return card(kMcOpMkdir, block.word(0), block.word(4), nameAddress);
                }
                return card(kMcOpOpen, block.word(0), block.word(4), nameAddress, block.word(8));
            case Work::Close: return card(kMcOpClose, block.word(0));
            case Work::Seek: return card(kMcOpSeek, block.word(0), block.word(16), block.word(20));
            case Work::Read:
                // The area is cleared before the read is issued, so it is zeroed even if the read
                // then fails.
                clearResultArea(uint32_t(block.word(28)), function.firstSet);
                return card(kMcOpRead, block.word(0), block.word(24), byteCount(block));
            case Work::Write: return write(block, call);
            case Work::Flush: return card(kMcOpFlush, block.word(0));
            case Work::Chdir: return card(kMcOpChdir, block.word(0), block.word(4), nameAddress, block.word(16));
            case Work::GetDir: return 0;  // directory listings are not served
            case Work::SetFileInfo: return card(kMcOpSetFileInfo, block.word(0), block.word(4), nameAddress);
            case Work::Delete: return card(kMcOpDelete, block.word(0), block.word(4), nameAddress);
            case Work::Format: return card(kMcOpFormat, block.word(4), block.word(8));
            case Work::Unformat: return card(kMcOpUnformat, block.word(4), block.word(8));
            case Work::EntrySpace: return 1024;
            case Work::Nothing: return 0;
            default: return kMcservRefused;
        }
    }

    // A negative count becomes 0, so the card call never receives a negative length.
    static int32_t byteCount(const ParameterBlock& block) { return block.word(12) < 0 ? 0 : block.word(12); }

    // A write whose first 1 to 16 bytes travel inline in the send buffer is
    // two card writes: the inline bytes, then the rest from the buffer.
    int32_t write(const ParameterBlock& block, const IopRpcCall& call) {
        const int32_t descriptor = block.word(0);
        // Read as unsigned, so a negative count turns into a huge number and takes the plain
        // single write below, as does 0 or anything above 16.
        const uint32_t inlineCount = uint32_t(block.word(20));
        if (inlineCount < 1 || inlineCount > kInlineMax) {
            return card(kMcOpWrite, descriptor, block.word(24), byteCount(block));
        }
        // Takes the inline bytes from the guest send buffer itself. With an inline count of 5 and
        // a byte count of 100, this writes 5 bytes from offset 32, the next call writes 100 from
        // the buffer, and full success replies 105.
        const int32_t first =
            card(kMcOpWrite, descriptor, int32_t(call.sendAddress + kInlineOffset), int32_t(inlineCount));
        // The second write must not follow a failed first one, or the file would lack its leading
        // bytes.
        if (first < 0) return first;
        const int32_t second = card(kMcOpWrite, descriptor, block.word(24), byteCount(block));
        // The error replaces the count, so the reply does not tell that the inline bytes were
        // already written.
        if (second < 0) return second;
        // Added as unsigned because signed overflow would be undefined behaviour.
        return int32_t(uint32_t(first) + uint32_t(second));
    }

    // The slot is claimed under the lock, but the line is formatted and logged after its release,
    // so a slow log does not hold up appendStats. Past the limit the call is still refused, just
    // silently.
    void noteUnknown(const IopRpcCall& call) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (unknownLogs_ >= kUnknownLogLimit) return;
            ++unknownLogs_;
        }
        char line[160];
        std::snprintf(line, sizeof(line), "MCSERV unknown RPC sid=0x%x function=0x%x send=0x%x size=0x%x",
                      call.serviceId, call.functionNumber, call.sendAddress, call.sendSize);
        host_.log(kIopLogWarning, line);
    }

    // Up to `count` reply words, as many whole words as the receive buffer
    // holds, when they do not wrap past the top of the address space.
    void writeReply(const IopRpcCall& call, std::array<int32_t, 3> words, uint32_t count) {
        // Rounds down to whole words: three words for a 10-byte buffer become two, so 8 bytes are
        // written.
        const uint32_t fit = std::min(count, call.receiveSize / 4);
        if (call.receiveAddress == 0 || fit == 0) return;
        // Tests the last byte in 64 bits, where the sum cannot wrap. One word at 0xFFFFFFFC ends
        // at 0xFFFFFFFF and passes; two words there are dropped entirely.
        if (uint64_t(call.receiveAddress) + fit * 4 - 1 > 0xFFFFFFFFull) return;
        host_.writeGuest(call.receiveAddress, words.data(), fit * 4);
    }

    IopHost& host_;
    // Guards unknownLogs_.
    std::mutex mutex_;
    uint32_t unknownLogs_ = 0;
};

}  // namespace

std::unique_ptr<IopService> makeMcservService(IopHost& host) { return std::make_unique<McservService>(host); }

}  // namespace kovu::iop::detail

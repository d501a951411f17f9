/*
 * Answers host calls from plain vectors, so a test can run IOP code on its own and look at what
 * was asked. Guest reads and writes go through one range check and then copy to or from the memory
 * vector; card requests, sound calls and log lines are appended to lists in call order. The
 * IOP-memory, allocation, file and SIF calls report failure or nothing, and a subclass overrides
 * those it needs.
 */
#pragma once
// An IopHost for the IOP side's own tests: 1 MB of guest memory from address
// 0 (anything beyond it is unmapped), a record of every memory-card request,
// sound-library call and log line, and memory-card answers set by the test.

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "iop/host.h"

namespace vektest {

class FakeIopHost : public kovu::iop::IopHost {
public:
    static constexpr uint32_t kMemorySize = 0x100000;

    struct SdCall {
        uint32_t serviceId, function;
        uint64_t send, receive;
    };
    struct LogLine {
        uint32_t level;
        std::string text;
    };

    std::vector<uint8_t> memory = std::vector<uint8_t>(kMemorySize, 0);
    std::vector<kovu::iop::MemoryCardRequest> cardRequests;
    std::deque<uint32_t> cardAnswers;  // answered in turn; 0 once empty
    std::vector<SdCall> sdCalls;
    std::vector<LogLine> logs;

    // Subtracting from the size after the first test keeps a large length from wrapping around: 4
    // bytes at 0xFFFFC fit, 8 do not. Address 0x100000 is refused even for length 0.
    bool inside(uint32_t address, size_t length) const {
        return address < kMemorySize && length <= kMemorySize - address;
    }
    // No range check here: the address must be at most 0xFFFFC, or the copy leaves the vector.
    void put32(uint32_t address, uint32_t value) { std::memcpy(&memory[address], &value, 4); }
    uint32_t get32(uint32_t address) const {
        uint32_t value;
        std::memcpy(&value, &memory[address], 4);
        return value;
    }

    bool readGuest(uint32_t address, void* destination, size_t length) override {
        if (!inside(address, length)) return false;
        if (length) std::memcpy(destination, &memory[address], length);
        return true;
    }
    bool writeGuest(uint32_t address, const void* source, size_t length) override {
        if (!inside(address, length)) return false;
        if (length) std::memcpy(&memory[address], source, length);
        return true;
    }
    bool zeroGuest(uint32_t address, size_t length) override {
        if (!inside(address, length)) return false;
        if (length) std::memset(&memory[address], 0, length);
        return true;
    }
    // Guest addresses map to themselves, and this succeeds even beyond the 1 MB; the range is
    // tested by the read, write and zero calls.
    bool translateGuestAddress(uint32_t address, uint32_t& physical) override {
        physical = address;
        return true;
    }
    bool readIop(uint32_t, void*, size_t) override { return false; }
    bool writeIop(uint32_t, const void*, size_t) override { return false; }
    bool zeroIop(uint32_t, size_t) override { return false; }
    bool checkIopRange(uint32_t, uint32_t& physical) override {
        physical = 0;
        return false;
    }
    uint32_t allocRpcBuffer(uint32_t) override { return 0; }
    uint32_t allocGuest(uint32_t, uint32_t) override { return 0; }
    void freeGuest(uint32_t) override {}
    void sdRemote(uint32_t serviceId, uint32_t function, uint64_t send, uint64_t receive) override {
        sdCalls.push_back({serviceId, function, send, receive});
    }
    std::string hostPath(uint32_t) override { return {}; }
    std::string resolveHostPath(std::string_view) override { return {}; }
    uint64_t openHostFile(std::string_view) override { return 0; }
    bool hostFileSize(uint64_t, uint64_t& size) override {
        size = 0;
        return false;
    }
    bool readHostFile(uint64_t, uint64_t, void*, size_t, size_t& count) override {
        count = 0;
        return false;
    }
    void closeHostFile(uint64_t) override {}
    uint32_t memoryCardRequest(const kovu::iop::MemoryCardRequest& request) override {
        // The request is recorded before an answer is picked. With answers 5 and 7 queued, three
        // requests get 5, 7 and then 0.
        cardRequests.push_back(request);
        if (cardAnswers.empty()) return 0;
        const uint32_t answer = cardAnswers.front();
        cardAnswers.pop_front();
        return answer;
    }
    bool isGuestCodeAddress(uint32_t) override { return false; }
    uint32_t unsupportedQuery(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t* out) override {
        if (out) *out = 0;
        return 0;
    }
    bool sendSifCommand(uint32_t, const void*, size_t) override { return false; }
    // The text is copied because a string_view does not own its characters.
    void log(uint32_t level, std::string_view text) override { logs.push_back({level, std::string(text)}); }
};

}  // namespace vektest

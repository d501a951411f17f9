#pragma once
// A fixture for the memory-card handlers: the card root in a fresh temporary
// folder ("mc0", port 1 beside it as "mc1"), a started card session, and
// calls that go through the handlers the way the game makes them: the call,
// then sceMcSync for its recorded result.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "cdvd/memory_card.h"
#include "runtime/runtime_paths.h"
#include "tests/runtime/handler_call.h"
#include "tests/support/runtime/guest_harness.h"
#include "tests/support/temp_dir.h"

namespace vektest {

class MemoryCardTest : public ::testing::Test {
protected:
    static constexpr uint32_t kSyncCommand = 0x00080000;
    static constexpr uint32_t kSyncResult = 0x00080004;
    static constexpr uint32_t kStrings = 0x00090000;  // rotating slots of 0x800 bytes
    static constexpr uint32_t kBuffer = 0x000A0000;

    MemoryCardTest() {
        RuntimePaths paths = saved_;
        paths.memoryCardRoot = temp.path() / "mc0";
        RuntimePaths::set(paths);
        call(ps2_stubs::sceMcInit);
    }
    ~MemoryCardTest() override {
        call(ps2_stubs::sceMcEnd);  // closes what a test left open
        RuntimePaths::set(saved_);
    }

    std::filesystem::path card(int port = 0) const { return temp.path() / (port == 0 ? "mc0" : "mc1"); }

    // Runs a handler with a0-a3, t0, t1 from args; answers v0.
    int64_t call(GuestFunction fn, std::initializer_list<uint32_t> args = {}) { return callHandler(guest, fn, args); }

    // sceMcSync; answers its v0 and fills command and result when it gave 1.
    int64_t sync(int32_t& command, int32_t& result) {
        guest.write32(kSyncCommand, 0xAAAAAAAA);
        guest.write32(kSyncResult, 0xAAAAAAAA);
        const int64_t v0 = call(ps2_stubs::sceMcSync, {0, kSyncCommand, kSyncResult});
        command = static_cast<int32_t>(guest.read32(kSyncCommand));
        result = static_cast<int32_t>(guest.read32(kSyncResult));
        return v0;
    }

    // A card call as the game makes it: v0 = 0, then sceMcSync answers the
    // call's command and result.
    int32_t mc(GuestFunction fn, int32_t command, std::initializer_list<uint32_t> args) {
        EXPECT_EQ(call(fn, args), 0);
        int32_t syncedCommand = -1;
        int32_t result = 0;
        EXPECT_EQ(sync(syncedCommand, result), 1);
        EXPECT_EQ(syncedCommand, command);
        return result;
    }

    // A zero-terminated guest string in the next slot.
    uint32_t str(const std::string& text) {
        const uint32_t address = kStrings + (nextString_++ % 16) * 0x800;
        guest.writeBytes(address, text.c_str(), text.size() + 1);
        return address;
    }

    int32_t open(const std::string& path, uint32_t mode, uint32_t port = 0) {
        return mc(ps2_stubs::sceMcOpen, ps2_stubs::kMcCmdOpen, {port, 0, str(path), mode});
    }
    int32_t close(int32_t fd) {
        return mc(ps2_stubs::sceMcClose, ps2_stubs::kMcCmdClose, {static_cast<uint32_t>(fd)});
    }
    int32_t write(int32_t fd, const std::string& bytes) {
        guest.writeBytes(kBuffer, bytes.data(), bytes.size());
        return mc(ps2_stubs::sceMcWrite, ps2_stubs::kMcCmdWrite,
                  {static_cast<uint32_t>(fd), kBuffer, static_cast<uint32_t>(bytes.size())});
    }
    // Reads up to size bytes into kBuffer; answers the result, bytes in out.
    int32_t read(int32_t fd, int32_t size, std::string* out = nullptr) {
        const int32_t result = mc(ps2_stubs::sceMcRead, ps2_stubs::kMcCmdRead,
                                  {static_cast<uint32_t>(fd), kBuffer, static_cast<uint32_t>(size)});
        if (out && result > 0) out->assign(reinterpret_cast<const char*>(guest.rdram() + kBuffer), result);
        return result;
    }
    int32_t mkdir(const std::string& path, uint32_t port = 0) {
        return mc(ps2_stubs::sceMcMkdir, ps2_stubs::kMcCmdMkdir, {port, 0, str(path)});
    }

    static std::string hostFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    RuntimePaths saved_ = RuntimePaths::get();
    TempDir temp;
    GuestHarness guest;

private:
    uint32_t nextString_ = 0;
};

}  // namespace vektest

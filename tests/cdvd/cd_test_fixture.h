#pragma once
// A fixture for the CD/DVD handlers: a temporary folder that holds the disc
// image and the loose disc files, RuntimePaths pointed at them for the test,
// handler calls with a0-a3, and a disc image of 1,000 sectors in which every
// 32-bit word of sector n holds n.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "cdvd/cd_state.h"
#include "runtime/runtime_paths.h"
#include "tests/support/runtime/guest_harness.h"
#include "tests/support/temp_dir.h"

namespace vektest {

class CdTest : public ::testing::Test {
protected:
    static constexpr uint32_t kImageSectors = 1000;
    static constexpr uint32_t kBuffer = 0x00100000;

    CdTest() {
        usePaths(temp.path() / "loose", "");
        forgetLooseFilesAndLogCounts();
    }
    ~CdTest() override { RuntimePaths::set(saved_); }

    // Points the loose disc-file root and the disc image path (may be empty) at the test's files.
    void usePaths(const std::filesystem::path& looseRoot, const std::filesystem::path& image) {
        RuntimePaths paths = saved_;
        paths.discFilesRoot = looseRoot;
        paths.discImagePath = image;
        RuntimePaths::set(paths);
    }

    // The process-wide state keeps its registrations and log counters for
    // the life of the process; each test starts without those of the others.
    static void forgetLooseFilesAndLogCounts() {
        ps2_stubs::CdState& cd = ps2_stubs::cdState();
        {
            std::lock_guard<std::mutex> lock(cd.panelMutex);
            cd.registeredFiles.clear();
        }
        cd.leafIndexBuilt = false;
        cd.lastFailedPath.clear();
        cd.failureRepeat = 0;
        cd.alternateArgsLogCount = cd.unresolvedLogCount = 0;
        cd.searchLogCount = cd.emptyPathLogCount = cd.emptyKeyLogCount = 0;
    }

    // Writes the 1,000-sector image and makes it the disc image.
    std::filesystem::path useNumberedImage(uint32_t sectors = kImageSectors) {
        const std::filesystem::path image = temp.path() / "disc.iso";
        std::ofstream out(image, std::ios::binary);
        std::vector<uint32_t> sector(ps2_stubs::kCdSectorSize / 4);
        for (uint32_t n = 0; n < sectors; ++n) {
            std::fill(sector.begin(), sector.end(), n);
            out.write(reinterpret_cast<const char*>(sector.data()), ps2_stubs::kCdSectorSize);
        }
        out.close();
        usePaths(temp.path() / "loose", image);
        return image;
    }

    // Runs a handler with a0-a3 from args; answers v0 as a signed 32-bit value.
    int32_t call(GuestFunction fn, std::initializer_list<uint32_t> args = {}) {
        static constexpr int kArgRegs[] = {kRegA0, kRegA1, kRegA2, kRegA3};
        R5900Context& ctx = guest.ctx();
        for (int reg : kArgRegs) ctx.gpr[reg].u64[0] = 0;
        int i = 0;
        for (uint32_t value : args) ctx.setReg32(kArgRegs[i++], static_cast<int32_t>(value));
        ctx.setV0(0xDEADBEEFull);
        fn(guest.rdram(), &ctx, &guest.runtime());
        return static_cast<int32_t>(ctx.u32(kRegV0));
    }

    uint8_t* at(uint32_t address) { return guest.rdram() + (address & 0x1FFFFFF); }
    uint32_t wordAt(uint32_t address) { return guest.read32(address); }
    void fill(uint32_t address, size_t size, uint8_t value) { std::memset(at(address), value, size); }
    // True when every byte of the range holds value.
    bool allBytes(uint32_t address, size_t size, uint8_t value) {
        for (size_t i = 0; i < size; ++i) {
            if (at(address)[i] != value) return false;
        }
        return true;
    }
    // True when the range holds sectors first, first + 1, ... of the numbered image.
    bool holdsSectors(uint32_t address, uint32_t first, uint32_t count) {
        for (uint32_t s = 0; s < count; ++s) {
            for (uint32_t w = 0; w < ps2_stubs::kCdSectorSize / 4; ++w) {
                if (wordAt(address + s * ps2_stubs::kCdSectorSize + w * 4) != first + s) return false;
            }
        }
        return true;
    }

    ps2_stubs::CdState& state() { return ps2_stubs::cdState(); }

    TempDir temp;
    GuestHarness guest;

private:
    RuntimePaths saved_ = RuntimePaths::get();
};

}  // namespace vektest

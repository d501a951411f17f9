/*
 * Wires a real IopEmulator to a host that keeps guest RAM in a vector and serves files out of a
 * temporary folder. A test hands load() a module's bytes; they are written to the folder and the
 * emulator is given a host: path, which the host turns into a disk path, a handle and byte ranges.
 * Code words can also be put straight into IOP memory, and closed handles and log lines stay on
 * record for checks.
 */
#pragma once
// An IOP emulator over a fake host whose "host:" device is a temporary
// folder, for the run-loop and loader tests.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "iop/emulator.h"
#include "iop/emulator_impl.h"
#include "tests/iop/fake_iop_host.h"
#include "tests/support/temp_dir.h"

namespace vektest {

class FileIopHost : public FakeIopHost {
public:
    std::filesystem::path root;
    std::map<uint64_t, std::vector<uint8_t>> files;
    uint64_t nextHandle = 1;
    int closes = 0;

    std::string resolveHostPath(std::string_view guestPath) override {
        if (guestPath.substr(0, 5) != "host:") return {};
        return (root / std::string(guestPath.substr(5))).string();
    }
    uint64_t openHostFile(std::string_view hostPath) override {
        std::ifstream in{std::string(hostPath), std::ios::binary};
        if (!in) return 0;
        // Handle numbers start at 1 because 0 reports a failed open. The whole file is copied
        // here, so later changes on disk do not reach an open handle.
        files[nextHandle] = std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return nextHandle++;
    }
    bool hostFileSize(uint64_t handle, uint64_t& size) override {
        const auto it = files.find(handle);
        if (it == files.end()) return false;
        size = it->second.size();
        return true;
    }
    bool readHostFile(uint64_t handle, uint64_t offset, void* destination, size_t length, size_t& count) override {
        const auto it = files.find(handle);
        if (it == files.end() || offset > it->second.size()) return false;
        // A read past the end is shortened: 4 bytes at offset 8 of a 10-byte file give 2. An
        // offset equal to the size succeeds with a count of 0.
        count = std::min<size_t>(length, it->second.size() - offset);
        std::memcpy(destination, it->second.data() + offset, count);
        return true;
    }
    void closeHostFile(uint64_t handle) override {
        files.erase(handle);
        ++closes;
    }

    bool logged(const std::string& fragment) const {
        for (const LogLine& line : logs) {
            if (line.text.find(fragment) != std::string::npos) return true;
        }
        return false;
    }
};

struct EmulatorFixture {
    TempDir dir;
    FileIopHost host;
    // Declared last so that it is destroyed first, while the host and its folder still exist.
    std::unique_ptr<kovu::iop::detail::IopEmulator> emulator;

    EmulatorFixture() {
        host.root = dir.path();
        emulator = std::make_unique<kovu::iop::detail::IopEmulator>(host);
    }
    kovu::iop::detail::IopEmulator::Impl& impl() { return emulator->impl(); }
    kovu::iop::detail::IopMemory& memory() { return emulator->memory(); }

    // Writes the file below the host root and loads it as host:<name>.
    kovu::iop::IopModuleLoadResult load(const std::string& name, const std::vector<uint8_t>& bytes,
                                        const std::string& args = {}) {
        dir.write(name, std::string(bytes.begin(), bytes.end()));
        return emulator->loadModule("host:" + name, reinterpret_cast<const uint8_t*>(args.data()),
                                    int32_t(args.size()));
    }
    void code(uint32_t address, const std::vector<uint32_t>& program) {
        for (size_t i = 0; i < program.size(); ++i) memory().write32(address + 4 * uint32_t(i), program[i]);
    }
};

}  // namespace vektest

#pragma once
// A FakeIopHost whose host paths and read-only host files are real: the
// disc-file folder and the disc image are set by the test, files open with
// stdio and every open handle is counted.

#include <cstdio>
#include <map>
#include <string>

#include "tests/iop/fake_iop_host.h"

namespace vektest {

class DiscHost : public FakeIopHost {
public:
    std::string discFiles;
    std::string discImage;
    std::map<uint64_t, std::FILE*> files;
    uint64_t nextHandle = 1;
    int opens = 0;

    ~DiscHost() override {
        for (auto& [handle, file] : files) std::fclose(file);
    }
    std::string hostPath(uint32_t kind) override {
        if (kind == kovu::iop::kHostPathDiscFiles) return discFiles;
        if (kind == kovu::iop::kHostPathDiscImage) return discImage;
        return {};
    }
    uint64_t openHostFile(std::string_view path) override {
        std::FILE* file = std::fopen(std::string(path).c_str(), "rb");
        if (!file) return 0;
        ++opens;
        files[nextHandle] = file;
        return nextHandle++;
    }
    bool hostFileSize(uint64_t handle, uint64_t& size) override {
        const auto it = files.find(handle);
        if (it == files.end()) return false;
        std::fseek(it->second, 0, SEEK_END);
        size = static_cast<uint64_t>(std::ftell(it->second));
        return true;
    }
    bool readHostFile(uint64_t handle, uint64_t offset, void* destination, size_t length, size_t& count) override {
        count = 0;
        const auto it = files.find(handle);
        if (it == files.end() || std::fseek(it->second, static_cast<long>(offset), SEEK_SET) != 0) return false;
        count = std::fread(destination, 1, length, it->second);
        return true;
    }
    void closeHostFile(uint64_t handle) override {
        const auto it = files.find(handle);
        if (it == files.end()) return;
        std::fclose(it->second);
        files.erase(it);
    }
};

}  // namespace vektest

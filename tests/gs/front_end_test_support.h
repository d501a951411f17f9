#pragma once
// Test support for the GS front end: a renderer that records every call, a
// fixture with a front end over it, and a builder for GIF packets given as
// byte arrays.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gs/front_end.h"
#include "renderer/raster_backend.h"
#include "runtime/guest_memory.h"

// Records every call it receives; captureDisplay returns `captureImage`.
class RecordingBackend : public GSRasterBackend {
public:
    struct Call {
        std::string name;
        uint32_t argument = 0;  // syncPoint's reason, writeTransferData's count, fillRect's colour
    };

    void attachVram(uint8_t*, uint32_t length) override { log("attachVram", length); }
    void reset() override { log("reset"); }
    void drawPrimitive(const GSPrimitive& primitive) override {
        log("draw", primitive.vertexCount);
        primitives.push_back(primitive);
    }
    void loadClut(const GSTex0Fields& tex0, const GSTexClut& texclut) override {
        log("loadClut");
        clutLoads.push_back({tex0, texclut});
    }
    void beginTransfer(const GSTransferSetup& setup) override {
        log("beginTransfer", setup.xdir);
        transfers.push_back(setup);
    }
    void writeTransferData(const uint8_t* bytes, uint32_t count) override {
        log("writeTransferData", count);
        transferBytes.insert(transferBytes.end(), bytes, bytes + count);
    }
    void flushDrawing() override { log("flushDrawing"); }
    void textureFlush() override { log("textureFlush"); }
    void syncPoint(uint32_t reason) override { log("syncPoint", reason); }
    void captureDisplay(const GSDisplaySnapshot& snapshot, GSDisplayImage& image) override {
        log("captureDisplay");
        snapshots.push_back(snapshot);
        image = captureImage;
    }
    void endFrame() override { log("endFrame"); }
    uint32_t fillRect(const GSContextRegisters& block, uint32_t colour) override {
        log("fillRect", colour);
        fills.push_back(block);
        return 1;
    }
    uint32_t readTransferData(uint8_t*, uint32_t capacity) override {
        log("readTransferData", capacity);
        return 0;
    }
    uint32_t readPixel(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return 0; }
    void writePixel(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void copyVram(std::vector<uint8_t>& out) override { out.assign(16, 0xAB); }
    GSTransferStatus transferStatus() override { return GSTransferStatus{}; }

    // The names of the calls after the construction-time reset, in order.
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const Call& call : calls) result.push_back(call.name);
        return result;
    }
    void forget() {
        calls.clear();
        primitives.clear();
        clutLoads.clear();
        transfers.clear();
        transferBytes.clear();
        snapshots.clear();
        fills.clear();
    }

    std::vector<Call> calls;
    std::vector<GSPrimitive> primitives;
    std::vector<std::pair<GSTex0Fields, GSTexClut>> clutLoads;
    std::vector<GSTransferSetup> transfers;
    std::vector<uint8_t> transferBytes;
    std::vector<GSDisplaySnapshot> snapshots;
    std::vector<GSContextRegisters> fills;
    GSDisplayImage captureImage;

private:
    void log(const char* name, uint32_t argument = 0) { calls.push_back({name, argument}); }
};

// A fixture owning a GS front end whose renderer is a RecordingBackend. An
// attached front end has VRAM, privileged registers and a vsync count of the
// fixture's own; either way the recorder starts with no calls.
class RecordingFrontEndTest : public ::testing::Test {
protected:
    enum class Attached { No, Yes };

    explicit RecordingFrontEndTest(Attached attached = Attached::Yes) {
        auto owned = std::make_unique<RecordingBackend>();
        backend = owned.get();
        gs = std::make_unique<GSFrontEnd>(std::move(owned));
        if (attached == Attached::Yes) {
            vram.resize(GSFrontEnd::kVramBytes);
            gs->attach(vram.data(), uint32_t(vram.size()), &privileged, &vsync);
        }
        backend->forget();
    }

    void write(uint8_t reg, uint64_t value) { gs->writeRegisterLocked(reg, value); }

    std::vector<uint8_t> vram;
    GsPrivilegedRegisters privileged;
    std::atomic<uint64_t> vsync{0};
    RecordingBackend* backend = nullptr;
    std::unique_ptr<GSFrontEnd> gs;
};

// Builds a GIF packet: tags and their data words, little-endian.
class GifPacket {
public:
    // A GIF tag; regs holds the descriptors, lowest nibble first.
    GifPacket& tag(uint32_t nloop, uint32_t flg, uint32_t nreg, uint64_t regs, bool eop = false, bool pre = false,
                   uint32_t prim = 0) {
        const uint64_t low = uint64_t(nloop & 0x7FFF) | (uint64_t(eop) << 15) | (uint64_t(pre) << 46) |
                             (uint64_t(prim & 0x7FF) << 47) | (uint64_t(flg & 3) << 58) | (uint64_t(nreg & 15) << 60);
        return words(low, regs);
    }
    // One 128-bit PACKED word (or any 16 bytes).
    GifPacket& words(uint64_t low, uint64_t high) {
        word(low);
        return word(high);
    }
    // A PACKED A+D word.
    GifPacket& ad(uint8_t reg, uint64_t value) { return words(value, reg); }
    // One 64-bit word (REGLIST data, padding).
    GifPacket& word(uint64_t value) {
        const size_t at = bytes.size();
        bytes.resize(at + 8);
        std::memcpy(bytes.data() + at, &value, 8);
        return *this;
    }
    GifPacket& raw(const std::vector<uint8_t>& data) {
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }

    const uint8_t* data() const { return bytes.data(); }
    uint32_t size() const { return uint32_t(bytes.size()); }

    std::vector<uint8_t> bytes;
};

// A+D XYZ2 value for pixel position (x, y) (12.4 fixed point) and depth z.
inline uint64_t xyz(uint32_t x, uint32_t y, uint32_t z = 0) {
    return uint64_t((x * 16) & 0xFFFF) | (uint64_t((y * 16) & 0xFFFF) << 16) | (uint64_t(z) << 32);
}

inline uint64_t floatWord(float value) {
    uint32_t word = 0;
    std::memcpy(&word, &value, 4);
    return word;
}

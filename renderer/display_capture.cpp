// Display capture and the PCRTC merge: which read circuits are on, the size
// of their pictures, the read-out of CT32/24/16/16S frames into a 640-pixel
// stride, the black-picture fallback, the merge of two circuits over the
// background colour, and the interlace bob and field doubling.

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "renderer/cpu_backend.h"
#include "renderer/display_readout.h"
#include "platform/env_switch.h"

namespace {

constexpr uint32_t kStride = GSDisplayImage::kStrideBytes;
constexpr size_t kImageBytes = size_t(GSDisplayImage::kStrideBytes) * GSDisplayImage::kRows;

uint32_t bits(uint64_t value, uint32_t first, uint32_t count) {
    return static_cast<uint32_t>((value >> first) & ((uint64_t(1) << count) - 1));
}

// One read circuit: where its frame lies and how large its picture is.
struct Circuit {
    uint32_t fbp = 0;
    uint32_t fbw = 0;
    uint32_t psm = 0;
    uint32_t dbx = 0;
    uint32_t dby = 0;
    uint32_t width = 640;
    uint32_t height = 448;
};

Circuit circuitOf(uint64_t dispfb, uint64_t display) {
    Circuit c;
    c.fbp = bits(dispfb, 0, 9);
    c.fbw = bits(dispfb, 9, 6);
    c.psm = bits(dispfb, 15, 5);
    c.dbx = bits(dispfb, 32, 11);
    c.dby = bits(dispfb, 43, 11);
    // DW and DH hold the width and height less one (DW 639, DH 447: a 640 x
    // 448 display); a side under 64 pixels is no display set up, and shows
    // 640 x 448. A DW of 640 or more is a magnified display (MAGH + 1 clocks
    // a pixel, DW 2559 at MAGH 3) and shows the whole 640 columns.
    const uint32_t dw = bits(display, 32, 12), dh = bits(display, 44, 11);
    c.width = (dw > 62 && dw < 640 && dh > 62) ? dw + 1 : 640;
    c.height = (dw < 63 || dh < 63) ? 448 : std::min(dh, 511u) + 1;
    return c;
}

bool hasSize(uint64_t display) { return (display >> 32) & 0x7FFFFFu; }
bool hasMagh(uint64_t display) { return bits(display, 23, 4) != 0; }

bool anyColour(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height) {
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = pixels.data() + size_t(y) * kStride;
        for (uint32_t x = 0; x < width; ++x)
            if (row[x * 4] | row[x * 4 + 1] | row[x * 4 + 2]) return true;
    }
    return false;
}

// The buffers of one capturing thread, kept from vsync to vsync: each read
// writes the area it uses, so none is cleared first.
struct CaptureScratch {
    std::vector<uint8_t> circuit1, circuit2;  // the two circuits of a merge
    std::vector<uint8_t> fallback;           // a drawing context's frame
    std::vector<uint8_t> field;              // the picture before the bob
};

CaptureScratch& captureScratch() {
    thread_local CaptureScratch scratch;
    return scratch;
}

// A buffer of a whole picture; one that already is keeps its bytes.
void sizePicture(std::vector<uint8_t>& pixels) {
    if (pixels.size() != kImageBytes) pixels.resize(kImageBytes);
}

// Zeroes every byte of a picture buffer outside its top-left width x height,
// which the capture wrote; a reused buffer then holds nothing of an earlier
// picture.
void clearOutside(std::vector<uint8_t>& pixels, uint32_t width, uint32_t height) {
    if (width < GSDisplayImage::kStridePixels)
        for (uint32_t y = 0; y < height; ++y)
            std::memset(pixels.data() + size_t(y) * kStride + width * 4, 0, kStride - width * 4);
    std::memset(pixels.data() + size_t(height) * kStride, 0, size_t(GSDisplayImage::kRows - height) * kStride);
}

using RowsRead = bool (*)(const uint8_t* vram, uint32_t fbp, uint32_t fbw, uint32_t psm, uint32_t originX,
                          uint32_t originY, uint32_t width, uint32_t height, bool keepAlpha, uint8_t* pixels);

// Draws the merged picture's top-left w x h (alpha 255) from the two
// circuits' pixels over the background colour.
struct MergeInputs {
    const GSDisplaySnapshot& snapshot;
    const Circuit& one;
    const Circuit& two;
    const std::vector<uint8_t>& pixels1;
    const std::vector<uint8_t>& pixels2;
    uint32_t w, h;
    bool sameCircuits;  // circuit 2 is circuit 1, and pixels2 its read
};
using PicturesMerge = void (*)(const MergeInputs& in, std::vector<uint8_t>& out);

// The per-pixel merge: background, circuit 2 unless SLBG, circuit 1 blended
// over both, then every alpha 255.
void mergePicturesReference(const MergeInputs& in, std::vector<uint8_t>& out) {
    const uint64_t pmode = in.snapshot.pmode;
    const uint32_t alp = bits(pmode, 8, 8);
    for (uint32_t y = 0; y < in.h; ++y)
        for (uint32_t x = 0; x < in.w; ++x) {
            uint8_t* p = out.data() + size_t(y) * kStride + x * 4;
            p[0] = uint8_t(in.snapshot.bgcolor);
            p[1] = uint8_t(in.snapshot.bgcolor >> 8);
            p[2] = uint8_t(in.snapshot.bgcolor >> 16);
            p[3] = uint8_t(alp);
        }
    if (bits(pmode, 7, 1) == 0)
        for (uint32_t y = 0; y < in.two.height; ++y)
            std::memcpy(out.data() + size_t(y) * kStride, in.pixels2.data() + size_t(y) * kStride, in.two.width * 4);
    const bool fixedAlpha = bits(pmode, 5, 1) != 0;
    for (uint32_t y = 0; y < in.one.height; ++y)
        GSDisplayReadout::blendRowReference(out.data() + size_t(y) * kStride, in.pixels1.data() + size_t(y) * kStride,
                                            in.one.width, fixedAlpha, alp);
    for (uint32_t y = 0; y < in.h; ++y)
        for (uint32_t x = 0; x < in.w; ++x) out[size_t(y) * kStride + x * 4 + 3] = 255;
}

// The same a row at a time: circuit 2 (alpha made 255) or the background,
// then circuit 1 blended in lanes, which keeps the alpha of what it covers.
// Circuit 1 over itself changes no byte (c - p is 0), so it is not blended.
void mergePictures(const MergeInputs& in, std::vector<uint8_t>& out) {
    const uint64_t pmode = in.snapshot.pmode;
    const uint32_t alp = bits(pmode, 8, 8);
    const bool fixedAlpha = bits(pmode, 5, 1) != 0, underTwo = bits(pmode, 7, 1) == 0;
    const bool blendOverItself = underTwo && in.sameCircuits;
    const uint32_t background = uint32_t(in.snapshot.bgcolor & 0xFFFFFFu) | 0xFF000000u;
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u)), fill = _mm_set1_epi32(int(background));
    for (uint32_t y = 0; y < in.h; ++y) {
        uint8_t* row = out.data() + size_t(y) * kStride;
        uint32_t x = 0;
        if (underTwo && y < in.two.height) {
            const uint8_t* from = in.pixels2.data() + size_t(y) * kStride;
            for (; x + 4 <= in.two.width; x += 4) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + size_t(x) * 4));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(row + size_t(x) * 4), _mm_or_si128(v, opaque));
            }
            for (; x < in.two.width; ++x) {
                uint32_t v;
                std::memcpy(&v, from + size_t(x) * 4, 4);
                v |= 0xFF000000u;
                std::memcpy(row + size_t(x) * 4, &v, 4);
            }
        }
        for (; x + 4 <= in.w; x += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(row + size_t(x) * 4), fill);
        for (; x < in.w; ++x) std::memcpy(row + size_t(x) * 4, &background, 4);
        if (y < in.one.height && !blendOverItself)
            GSDisplayReadout::blendRow(row, in.pixels1.data() + size_t(y) * kStride, in.one.width, fixedAlpha, alp);
    }
}

// The inner loops a capture uses: the fast ones, or the per-pixel reference.
// The fast read-out reads a circuit 2 that is circuit 1 (same frame, origin
// and size) once; the reference reads both.
struct ReadOut {
    RowsRead readRows;
    PicturesMerge merge;
    bool readEqualCircuitsOnce;
};
constexpr ReadOut kFastReadOut{GSDisplayReadout::readRows, mergePictures, true};
constexpr ReadOut kReferenceReadOut{GSDisplayReadout::readRowsReference, mergePicturesReference, false};

// Reads one circuit, with the fallback to the drawing contexts' frames when a
// circuit at page 0 shows nothing but black. shownFbp gets the frame read.
// Only the top-left width x height of pixels is written.
bool readCircuit(const ReadOut& readOut, const GSCpuBackend& backend, const GSDisplaySnapshot& snapshot,
                 const Circuit& circuit, uint32_t width, uint32_t height, bool keepAlpha, std::vector<uint8_t>& pixels, uint32_t& shownFbp) {
    shownFbp = circuit.fbp;
    if (backend.vram() == nullptr || backend.vramLength() == 0) return false;
    sizePicture(pixels);
    if (!readOut.readRows(backend.vram(), circuit.fbp, circuit.fbw, circuit.psm, circuit.dbx, circuit.dby, width,
                          height, keepAlpha, pixels.data())) {
        pixels.clear();
        return false;
    }
    if (circuit.fbp != 0 || anyColour(pixels, width, height)) return true;
    std::vector<uint8_t>& other = captureScratch().fallback;
    sizePicture(other);
    for (const GSDisplayFrame* frame : {&snapshot.frame1, &snapshot.frame2}) {
        if (frame->fbp == circuit.fbp && frame->fbw == circuit.fbw && frame->psm == circuit.psm) continue;
        if (readOut.readRows(backend.vram(), frame->fbp, frame->fbw, frame->psm, 0, 0, width, height, keepAlpha,
                             other.data()) &&
            anyColour(other, width, height)) {
            pixels.swap(other);
            shownFbp = frame->fbp;
            return true;
        }
    }
    return true;
}

// The PCRTC step with the given inner loops.
void mergeWith(const ReadOut& readOut, const GSCpuBackend& backend, const GSDisplaySnapshot& snapshot,
               GSDisplayImage& image) {
    const uint64_t pmode = snapshot.pmode;
    Circuit one = circuitOf(snapshot.dispfb1, snapshot.display1);
    const Circuit two = circuitOf(snapshot.dispfb2, snapshot.display2);
    if (const std::optional<uint32_t> fbp = GSDisplayReadout::frameBaseSwitch()) one.fbp = *fbp;

    const bool on1 = (pmode & 1) && (bits(snapshot.dispfb1, 9, 6) != 0 || hasSize(snapshot.display1) ||
                                     hasMagh(snapshot.display1));
    bool on2 = false;
    if (pmode & 2) {
        if (bits(snapshot.dispfb2, 9, 6) != 0 || hasSize(snapshot.display2))
            on2 = true;
        else if (on1 || hasMagh(snapshot.display2))
            on2 = hasMagh(snapshot.display2);
        else {
            image.clear();
            return;
        }
    }
    if (!on1 && !on2) {
        image.clear();
        return;
    }

    const bool interlaced = bits(snapshot.smode2, 0, 1) != 0;
    const bool fieldMode = bits(snapshot.smode2, 1, 1) != 0;
    image.flag = 0;

    if (on1 && on2) {
        CaptureScratch& scratch = captureScratch();
        std::vector<uint8_t>& pixels1 = scratch.circuit1;
        std::vector<uint8_t>& pixels2 = scratch.circuit2;
        uint32_t shown1 = 0, shown2 = 0;
        const bool same = readOut.readEqualCircuitsOnce && one.fbp == two.fbp && one.fbw == two.fbw &&
                          one.psm == two.psm && one.dbx == two.dbx && one.dby == two.dby &&
                          one.width == two.width && one.height == two.height;
        if (readCircuit(readOut, backend, snapshot, one, one.width, one.height, true, pixels1, shown1) &&
            (same || readCircuit(readOut, backend, snapshot, two, two.width, two.height, true, pixels2, shown2))) {
            const uint32_t w = std::max(one.width, two.width), h = std::max(one.height, two.height);
            std::vector<uint8_t>& out = image.pixels;
            sizePicture(out);
            readOut.merge(MergeInputs{snapshot, one, two, pixels1, same ? pixels1 : pixels2, w, h, same}, out);
            if (interlaced && !fieldMode) {
                // Bob: each pair of rows shows the field of this vsync.
                const uint32_t parity = uint32_t(snapshot.vsyncCount & 1);
                std::vector<uint8_t>& merged = scratch.field;
                sizePicture(merged);
                std::memcpy(merged.data(), out.data(), size_t(h) * kStride);
                for (uint32_t y = 0; y < h; ++y) {
                    const uint32_t source = std::min((y & ~1u) + parity, h - 1);
                    std::memcpy(out.data() + size_t(y) * kStride, merged.data() + size_t(source) * kStride, w * 4);
                }
            }
            clearOutside(out, w, h);
            image.width = w;
            image.height = h;
            image.displayFbp = one.fbp;
            image.shownFbp = shown1;
            return;
        }
        // A circuit could not be read: circuit 1 is shown alone.
    }

    const Circuit& shown = on1 ? one : two;
    const bool doubled = interlaced && fieldMode;
    const uint32_t rows = doubled ? (shown.height + 1) / 2 : shown.height;
    uint32_t shownFbp = 0;
    if (!readCircuit(readOut, backend, snapshot, shown, shown.width, rows, false, image.pixels, shownFbp)) {
        image.clear();
        return;
    }
    if (doubled)
        for (uint32_t r = shown.height; r-- > 0;)
            std::memmove(image.pixels.data() + size_t(r) * kStride, image.pixels.data() + size_t(r / 2) * kStride,
                         kStride);
    clearOutside(image.pixels, shown.width, shown.height);
    image.width = shown.width;
    image.height = shown.height;
    image.displayFbp = shown.fbp;
    image.shownFbp = shownFbp;
}

}  // namespace

void GSCpuBackend::captureDisplay(const GSDisplaySnapshot& snapshot, GSDisplayImage& image) {
    thread_local std::vector<uint8_t> copy;
    thread_local std::unique_ptr<GSCpuBackend> reader;
    copyVram(copy);
    if (copy.empty()) {
        image.clear();
        return;
    }
    if (!reader) reader = std::make_unique<GSCpuBackend>();
    reader->attachVram(copy.data(), static_cast<uint32_t>(copy.size()));
    mergeCircuits(*reader, snapshot, image);
}

void GSCpuBackend::mergeCircuits(GSCpuBackend& backend, const GSDisplaySnapshot& snapshot, GSDisplayImage& image) {
    mergeWith(kFastReadOut, backend, snapshot, image);
}

void GSCpuBackend::mergeCircuitsReference(GSCpuBackend& backend, const GSDisplaySnapshot& snapshot,
                                          GSDisplayImage& image) {
    mergeWith(kReferenceReadOut, backend, snapshot, image);
}

std::optional<uint32_t> GSDisplayReadout::frameBaseSwitch() {
    const char* value = platform::envValue("VEK_FOTO_FBP");
    if (value == nullptr) return std::nullopt;
    const std::optional<uint64_t> page = platform::parseWholeHex(value);
    if (page && *page <= 0x1FF) return uint32_t(*page);
    platform::reportSwitchValue("VEK_FOTO_FBP", value, "not a hexadecimal frame page from 0 to 1ff",
                                "DISPFB1's frame page");
    return std::nullopt;
}

/*
 * Writes GS primitives as text lines to a numbered file that spans a fixed number of frames. A
 * request only raises a flag; the next frame end consumes it and opens the file, so a dump starts
 * on a frame boundary. From then on the two line writers append to the file, and each frame end
 * adds its V line until the count runs out and the file is closed. The mutex guards the file and
 * its counters, while the two atomics let request and isOn work without it.
 */
#include "renderer/primitive_dump.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "renderer/types.h"
#include "platform/env_switch.h"
#include "platform/output_file.h"

namespace GSPrimitiveDump {
namespace {

// Requests made before the same frame end merge into one dump.
std::atomic<bool> requested{false};
// A quick check without the lock; the file pointer, read under the lock, has the last word.
std::atomic<bool> on{false};
std::mutex fileMutex;        // the file, its name, its frame count and the dump number
std::FILE* file = nullptr;
std::string fileName;
int framesLeft = 0;
unsigned long long dumpNumber = 0;

// Ends the dump's file; one that did not take every line (a full disk) is
// removed and named, never left cut.
void closeFile() {
    std::string why;
    if (!platform::closeOutputStream(file, fileName, &why)) {
        std::printf("[vek] F3: could not write %s (%s)\n", fileName.c_str(), why.c_str());
        std::fflush(stdout);
    }
    // Cleared even when closing failed, so that no later line or frame end uses the old stream.
    file = nullptr;
}

void appendf(std::string& out, const char* format, auto... values) {
    char buffer[512];
    const int length = std::snprintf(buffer, sizeof(buffer), format, values...);
    // snprintf returns the length it wanted, not the length it wrote, so a 600-character result is
    // cut to the 511 that fit. A negative result, an error, adds nothing.
    if (length > 0) out.append(buffer, size_t(std::min<int>(length, int(sizeof(buffer)) - 1)));
}

void writeLine(const GSPrimitive& primitive, bool kick) {
    if (!on.load(std::memory_order_acquire)) return;
    // Formatted before taking the lock, to hold it only for the write.
    const std::string line = formatLine(primitive);
    std::lock_guard<std::mutex> lock(fileMutex);
    // The dump may have ended between the check of the flag and the lock.
    if (file == nullptr) return;
    if (kick) std::fputc('A', file);
    std::fwrite(line.data(), 1, line.size(), file);
}

}  // namespace

void request() {
    requested.store(true);
    std::printf("[vek] F3: saving the drawing of the next 4 frames\n");
    std::fflush(stdout);
}

bool isOn() { return on.load(std::memory_order_acquire); }

void onFrameEnd() {
    std::lock_guard<std::mutex> lock(fileMutex);
    if (file != nullptr) {
        std::fputs("V\n", file);
        // The V line is already written, so the count going 4, 3, 2, 1, 0 closes the file with its
        // fourth frame complete.
        if (--framesLeft <= 0) {
            closeFile();
            on.store(false, std::memory_order_release);
        }
    }
    // Reads and clears in one step, so a request arriving meanwhile is kept for the next frame
    // end.
    if (!requested.exchange(false)) return;
    if (file != nullptr) closeFile();  // a new request ends the dump in progress
    const char* prefix = platform::envValue("VEK_FOTO");
    // The number grows even if opening fails, so a run does not reuse a name.
    fileName = std::string(prefix != nullptr ? prefix : "gstutti") + "_gs" + std::to_string(++dumpNumber) + ".txt";
    std::string why;
    file = platform::openOutputStream(fileName, platform::OutputOpen::Replace, &why);
    framesLeft = kFrames;
    if (file != nullptr) {
        std::printf("[vek] F3: every primitive of the next 4 frames goes in %s\n", fileName.c_str());
    } else {
        std::printf("[vek] F3: could not write %s (%s)\n", fileName.c_str(), why.c_str());
    }
    std::fflush(stdout);
    // Set last, once the file is ready. After a failed open it is false and the request is spent,
    // not retried.
    on.store(file != nullptr, std::memory_order_release);
}

void writeLinePlain(const GSPrimitive& primitive) { writeLine(primitive, false); }

void writeLineKick(const GSPrimitive& primitive) { writeLine(primitive, true); }

std::string formatLine(const GSPrimitive& p) {
    const GSContextRegisters& c = p.context;
    const GSPrimAttributes& prim = p.prim;
    std::string line;
    appendf(line,
            "P t%d tme=%d abe=%d fst=%d iip=%d fge=%d fbp=%x fbw=%u fpsm=%x msk=%x zbp=%x zm=%d test=%llx tbp=%x "
            "tbw=%u tpsm=%x tw=%d th=%d tfx=%d tcc=%d alpha=%llx clamp=%llx sc=%d,%d,%d,%d of=%d,%d",
            int(prim.type), int(prim.tme), int(prim.abe), int(prim.fst), int(prim.iip), int(prim.fge), c.fbp, c.fbw,
            unsigned(c.framePsm), c.fbmsk, c.zbp, int(c.zmsk), (unsigned long long)c.test, c.tex0.tbp0,
            unsigned(c.tex0.tbw), unsigned(c.tex0.psm), int(p.textureWidth), int(p.textureHeight), int(c.tex0.tfx),
            int(c.tex0.tcc), (unsigned long long)c.alpha, (unsigned long long)c.clamp, int(c.scax0), int(c.scax1),
            int(c.scay0), int(c.scay1), int(c.ofx >> 4), int(c.ofy >> 4));
    appendf(line, " texa=%x,%d,%x fba=%llx pabe=%d dthe=%llx colclamp=%llx tex1=%llx fog=%02x%02x%02x",
            unsigned(p.texa.ta0), int(p.texa.aem), unsigned(p.texa.ta1), (unsigned long long)c.fba, int(p.pabe),
            (unsigned long long)p.dthe, (unsigned long long)p.colclamp, (unsigned long long)c.tex1, unsigned(p.fogR),
            unsigned(p.fogG), unsigned(p.fogB));
    // Prints three vertices at most, whatever the count says.
    for (uint32_t i = 0; i < p.vertexCount && i < 3; ++i) {
        const GSVertex& v = p.vertices[i];
        appendf(line, " | %.2f %.2f %.0f %g %g %g %u %u %u %u %u %u", double(v.x), double(v.y), v.z, double(v.s),
                double(v.t), double(v.q), unsigned(v.u), unsigned(v.v), unsigned(v.r), unsigned(v.g), unsigned(v.b),
                unsigned(v.a));
    }
    // Added outside appendf, so a cut piece cannot lose the line end.
    line += '\n';
    return line;
}

}  // namespace GSPrimitiveDump

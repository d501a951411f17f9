// vek-bench-llvmpipe: one textured frame drawn by the banded GS renderer and
// by Mesa's llvmpipe (through OSMesa), side by side, at 1, 4 and 8 threads.
//
// The frame, the same on both sides: a 640 x 448 32-bit colour buffer and a
// 24-bit depth buffer, both cleared every frame (inside the timing) to 0,
// each side the way its hardware clears: glClear on llvmpipe, and on the GS
// (which has no clear command) a flat untextured sprite over the frame, drawn
// before the triangles with ZTST ALWAYS and the depth written, as games
// clear; with --memset-clear the GS side is cleared by two memsets on the
// producer thread instead, for the figures of that way; 400
// seeded triangles, each centred anywhere in the frame with integer vertices
// up to +-r from the centre (r from 40 to 159); one constant vertex colour
// (GL's 200,180,160,160, the GS's half of it since 0x80 is 1.0 there);
// texture coordinates over [0, 2) of a 256 x 256 32-bit noise texture,
// repeated and filtered bilinearly; the texel modulated by the vertex colour
// with the texture's alpha; blended Cs As + Cd (1 - As); one depth per
// triangle, descending over 100 levels, tested GEQUAL and written. Both
// rates count the same covered pixels (the GS's coverage of the frame by the
// 400 triangles; the clear is not counted).
//
// llvmpipe takes its thread count once per process (LP_NUM_THREADS), so each
// count has a child process of its own, made before any thread of this one;
// the repetitions alternate between the two sides. Prints, per thread count,
// both rates from the fastest repetition and the median, and their ratio.
// With --pictures PREFIX it writes one frame of each side, PREFIX-vek.png and
// PREFIX-llvmpipe.png, to see that both draw the same picture. With
// VEK_GSSENZAAVX512 set the banded renderer keeps to its 256-bit loops, and
// with VEK_GSSENZAAVX2 to its 128-bit ones, for the figures of each width.

#include <GL/osmesa.h>
#include <GL/gl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_gs_textured_frame.h"
#include "bench/bench_gs_triangle_coverage.h"
#include "platform/media_png.h"
#include "renderer/bande.h"
#include "renderer/memory_layout.h"
#include "renderer/pixel_access.h"
#include "renderer/types.h"

namespace {

// The frame's buffers, texture and triangle count, as the textured-triangle
// benchmarks have them.
constexpr int kWidth = bench_gs_textured::kWidth;
constexpr int kHeight = bench_gs_textured::kHeight;
constexpr int kTriangles = bench_gs_textured::kTriangles;
constexpr int kTextureSize = int(bench_gs_textured::kTextureSize);
constexpr uint32_t kDepthPage = bench_gs_textured::kDepthPage;
constexpr uint32_t kTexturePage = bench_gs_textured::kTexturePage;
constexpr int kDepthLevels = 100;
constexpr int kFramesPerBatch = 20;
constexpr int kRepetitions = 9;
const int kThreadCounts[] = {1, 4, 8};

struct Triangle {
    int x[3], y[3];
    float s[3], t[3];
    int level;  // 0 (nearest) .. 99
};

struct Scene {
    std::vector<Triangle> triangles;
    std::vector<uint8_t> texture;  // RGBA, 256 x 256, alpha 0..255
    uint64_t coveredPixels = 0;
};

const Scene& scene() {
    static const Scene s = [] {
        Scene scene;
        std::mt19937 random(2024);
        auto below = [&random](int n) { return int(random() % uint32_t(n)); };
        scene.texture.resize(size_t(kTextureSize) * kTextureSize * 4);
        for (uint8_t& byte : scene.texture) byte = uint8_t(random());
        for (int i = 0; i < kTriangles; ++i) {
            Triangle t;
            const int cx = below(kWidth), cy = below(kHeight), r = 40 + below(120);
            for (int k = 0; k < 3; ++k) {
                t.x[k] = cx - r + below(2 * r + 1);
                t.y[k] = cy - r + below(2 * r + 1);
                t.s[k] = float(below(200000)) / 100000.0f;
                t.t[k] = float(below(200000)) / 100000.0f;
            }
            t.level = i * kDepthLevels / kTriangles;
            GSVertex v[3];
            for (int k = 0; k < 3; ++k) {
                v[k].x = float(t.x[k]);
                v[k].y = float(t.y[k]);
            }
            scene.coveredPixels += bench_gs::triangleCoverage(v, kWidth, kHeight).pixels;
            scene.triangles.push_back(t);
        }
        return scene;
    }();
    return s;
}

double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// --- llvmpipe, in a child process --------------------------------------------------

struct GlSide {
    OSMesaContext context = nullptr;
    std::vector<uint8_t> colour;
    GLuint texture = 0;
};

bool startGl(GlSide& gl) {
    gl.context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
    if (!gl.context) return false;
    gl.colour.assign(size_t(kWidth) * kHeight * 4, 0);
    if (!OSMesaMakeCurrent(gl.context, gl.colour.data(), GL_UNSIGNED_BYTE, kWidth, kHeight)) return false;
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kWidth, kHeight, 0, 0, -1);  // pixels, y down; depth 0..1 as given
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glGenTextures(1, &gl.texture);
    glBindTexture(GL_TEXTURE_2D, gl.texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTextureSize, kTextureSize, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 scene().texture.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_GEQUAL);
    glDepthMask(GL_TRUE);
    glClearColor(0, 0, 0, 0);
    glClearDepth(0.0);
    glFinish();
    return glGetError() == GL_NO_ERROR;
}

// The frame's vertex arrays: position with depth, colour, texture coordinates.
struct GlArrays {
    std::vector<float> positions, coords;
    std::vector<uint8_t> colours;
};

const GlArrays& glArrays() {
    static const GlArrays arrays = [] {
        GlArrays a;
        for (const Triangle& t : scene().triangles) {
            const float depth = float(kDepthLevels - t.level) / float(kDepthLevels + 1);
            for (int k = 0; k < 3; ++k) {
                a.positions.insert(a.positions.end(), {float(t.x[k]), float(t.y[k]), depth});
                a.coords.insert(a.coords.end(), {t.s[k], t.t[k]});
                a.colours.insert(a.colours.end(), {200, 180, 160, 160});
            }
        }
        return a;
    }();
    return arrays;
}

void drawGlFrame() {
    const GlArrays& a = glArrays();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, a.positions.data());
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, a.colours.data());
    glTexCoordPointer(2, GL_FLOAT, 0, a.coords.data());
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(a.positions.size() / 3));
    glFinish();
}

struct Child {
    int threads = 0;
    pid_t pid = -1;
    int command = -1;  // parent writes a frame count
    int answer = -1;   // child writes the seconds it took
};

[[noreturn]] void childMain(int threads, int commandFd, int answerFd) {
    setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
    GlSide gl;
    double ok = startGl(gl) ? 1.0 : -1.0;
    if (write(answerFd, &ok, sizeof ok) != sizeof ok) _exit(1);
    int frames = 0;
    while (read(commandFd, &frames, sizeof frames) == sizeof frames && frames != 0) {
        if (frames < 0) {
            // One frame written as a picture, top row first, to the path that follows.
            char path[512] = {};
            if (read(commandFd, path, sizeof path) != sizeof path) break;
            drawGlFrame();
            std::vector<uint8_t> flipped(gl.colour.size());
            for (int y = 0; y < kHeight; ++y)
                std::memcpy(&flipped[size_t(y) * kWidth * 4], &gl.colour[size_t(kHeight - 1 - y) * kWidth * 4], kWidth * 4);
            for (size_t alpha = 3; alpha < flipped.size(); alpha += 4) flipped[alpha] = 255;
            double done = media::writePngRgba(path, flipped.data(), kWidth, kHeight) ? 0.0 : -1.0;
            if (write(answerFd, &done, sizeof done) != sizeof done) break;
            continue;
        }
        const double start = seconds();
        for (int i = 0; i < frames; ++i) drawGlFrame();
        const double took = seconds() - start;
        if (write(answerFd, &took, sizeof took) != sizeof took) break;
    }
    _exit(0);
}

bool startChild(Child& child) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return false;
    child.pid = fork();
    if (child.pid < 0) return false;
    if (child.pid == 0) {
        close(toChild[1]);
        close(fromChild[0]);
        childMain(child.threads, toChild[0], fromChild[1]);
    }
    close(toChild[0]);
    close(fromChild[1]);
    child.command = toChild[1];
    child.answer = fromChild[0];
    double ok = 0;
    return read(child.answer, &ok, sizeof ok) == sizeof ok && ok > 0;
}

double childBatch(Child& child, int frames) {
    double took = -1;
    if (write(child.command, &frames, sizeof frames) != sizeof frames) return -1;
    if (read(child.answer, &took, sizeof took) != sizeof took) return -1;
    return took;
}

void stopChild(Child& child) {
    const int stop = 0;
    if (write(child.command, &stop, sizeof stop) != sizeof stop) {}
    close(child.command);
    close(child.answer);
    waitpid(child.pid, nullptr, 0);
}

// --- the banded GS renderer --------------------------------------------------------

// The GS's clear: a flat untextured sprite over the frame, colour 0 and
// depth 0, ZTST ALWAYS with the depth written, in the triangles' buffers.
GSPrimitive gsClearSprite() {
    GSPrimitive p = bench_gs_textured::texturedTrianglePrimitive();
    p.prim.type = 6;
    p.vertexCount = 2;
    p.prim.iip = 0;
    p.prim.tme = 0;
    p.prim.abe = 0;
    p.context.test = uint64_t(1) << 16 | uint64_t(1) << 17;  // ZTE on, ALWAYS
    p.vertices[0] = GSVertex{};
    p.vertices[1] = GSVertex{};
    p.vertices[1].x = float(kWidth);
    p.vertices[1].y = float(kHeight);
    return p;
}

// The frame: the clear sprite unless cleared by memset, then the triangles.
std::vector<GSPrimitive> gsFrame(bool memsetClear) {
    std::vector<GSPrimitive> frame;
    if (!memsetClear) frame.push_back(gsClearSprite());
    for (const Triangle& t : scene().triangles) {
        GSPrimitive p = bench_gs_textured::texturedTrianglePrimitive();
        p.context.test = uint64_t(1) << 16 | uint64_t(2) << 17;  // ZTE on, GEQUAL
        const double depth = double(kDepthLevels - t.level) / double(kDepthLevels + 1) * double(0xFFFFFF);
        for (int k = 0; k < 3; ++k) {
            GSVertex& v = p.vertices[k];
            v.x = float(t.x[k]);
            v.y = float(t.y[k]);
            v.z = std::floor(depth);
            v.r = 100;
            v.g = 90;
            v.b = 80;
            v.a = 80;
            v.s = t.s[k];
            v.t = t.t[k];
            v.q = 1.0f;
        }
        frame.push_back(p);
    }
    return frame;
}

void uploadGsTexture(std::vector<uint8_t>& vram) {
    const std::vector<uint8_t>& texture = scene().texture;
    for (int y = 0; y < kTextureSize; ++y)
        for (int x = 0; x < kTextureSize; ++x) {
            const uint8_t* t = &texture[(size_t(y) * kTextureSize + x) * 4];
            // The GS's alpha 0x80 is GL's 1.0.
            const uint32_t alpha = (uint32_t(t[3]) * 128 + 127) / 255;
            const uint32_t word = uint32_t(t[0]) | uint32_t(t[1]) << 8 | uint32_t(t[2]) << 16 | alpha << 24;
            GSPixelAccess::writeCT32(vram.data(), kTexturePage * 32, kTextureSize / 64, uint32_t(x), uint32_t(y), word);
        }
}

struct GsSide {
    std::unique_ptr<GSBande> bande;
    std::vector<uint8_t> vram;
    std::vector<GSPrimitive> frame;
    bool memsetClear = false;
};

void startGs(GsSide& gs, int threads, bool memsetClear) {
    setenv("VEK_GSTHREAD", std::to_string(threads).c_str(), 1);
    gs.bande = std::make_unique<GSBande>();
    unsetenv("VEK_GSTHREAD");
    gs.vram.assign(kGSVramBytes, 0);
    uploadGsTexture(gs.vram);
    gs.bande->attachVram(gs.vram.data(), kGSVramBytes);
    gs.memsetClear = memsetClear;
    gs.frame = gsFrame(memsetClear);
}

double gsBatch(GsSide& gs, int frames) {
    const size_t pages = size_t(kWidth / 64) * size_t(kHeight / 32);
    const double start = seconds();
    for (int i = 0; i < frames; ++i) {
        if (gs.memsetClear) {
            // Colour and depth to 0 on this thread, before the frame is queued.
            std::memset(gs.vram.data(), 0, pages * kGSPageBytes);
            std::memset(gs.vram.data() + size_t(kDepthPage) * kGSPageBytes, 0, pages * kGSPageBytes);
        }
        for (const GSPrimitive& p : gs.frame) gs.bande->drawPrimitive(p);
        gs.bande->drain();
    }
    return seconds() - start;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

void writePictures(Child& child, GsSide& gs, const std::string& prefix) {
    const int command = -1;
    char path[512] = {};
    std::snprintf(path, sizeof path, "%s-llvmpipe.png", prefix.c_str());
    double done = -1;
    if (write(child.command, &command, sizeof command) != sizeof command ||
        write(child.command, path, sizeof path) != sizeof path || read(child.answer, &done, sizeof done) != sizeof done) {
        std::fprintf(stderr, "vek-bench-llvmpipe: no llvmpipe picture\n");
    }
    gsBatch(gs, 2);  // the second frame over the first: the picture shows the clear
    std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t word = GSPixelAccess::readCT32(gs.vram.data(), 0, kWidth / 64, uint32_t(x), uint32_t(y));
            std::memcpy(&rgba[(size_t(y) * kWidth + x) * 4], &word, 4);
            rgba[(size_t(y) * kWidth + x) * 4 + 3] = 255;
        }
    media::writePngRgba(prefix + "-vek.png", rgba.data(), kWidth, kHeight);
}

int main(int argc, char** argv) {
    const Scene& s = scene();
    std::string picturePrefix;
    bool memsetClear = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--pictures" && i + 1 < argc) {
            picturePrefix = argv[++i];
        } else if (argument == "--memset-clear") {
            memsetClear = true;
        } else {
            std::fprintf(stderr, "usage: vek-bench-llvmpipe [--memset-clear] [--pictures PREFIX]\n");
            return 2;
        }
    }
    std::vector<Child> children;
    for (int threads : kThreadCounts) {
        Child child;
        child.threads = threads;
        if (!startChild(child)) {
            std::fprintf(stderr, "vek-bench-llvmpipe: OSMesa could not make a context (%d threads)\n", threads);
            return 1;
        }
        children.push_back(child);
    }
    std::printf("frame: %d triangles, %llu covered pixels; %d frames per repetition, %d repetitions; GS cleared by %s\n",
                kTriangles, static_cast<unsigned long long>(s.coveredPixels), kFramesPerBatch, kRepetitions,
                memsetClear ? "memset" : "sprite");
    std::printf("%-8s %14s %14s %14s %14s %8s %8s\n", "threads", "vek Mpx/s min", "llvm Mpx/s min", "vek Mpx/s med",
                "llvm Mpx/s med", "ratio", "ratio med");
    for (Child& child : children) {
        GsSide gs;
        startGs(gs, child.threads, memsetClear);
        if (!picturePrefix.empty()) {
            writePictures(child, gs, picturePrefix);
            break;
        }
        childBatch(child, 2);  // warm-up, both sides
        gsBatch(gs, 2);
        std::vector<double> ours, theirs;
        for (int r = 0; r < kRepetitions; ++r) {
            theirs.push_back(childBatch(child, kFramesPerBatch));
            ours.push_back(gsBatch(gs, kFramesPerBatch));
        }
        const double pixels = double(s.coveredPixels) * kFramesPerBatch / 1e6;
        const double oursBest = pixels / *std::min_element(ours.begin(), ours.end());
        const double theirsBest = pixels / *std::min_element(theirs.begin(), theirs.end());
        const double oursMedian = pixels / median(ours);
        const double theirsMedian = pixels / median(theirs);
        std::printf("%-8d %14.1f %14.1f %14.1f %14.1f %8.2f %8.2f\n", child.threads, oursBest, theirsBest,
                    oursMedian, theirsMedian, oursBest / theirsBest, oursMedian / theirsMedian);
        std::fflush(stdout);
    }
    for (Child& child : children) stopChild(child);
    return 0;
}

// One engine panel frame, headless, with the body of every tab drawn over a
// full set of copies: 32 threads, 512 GS history entries, 256 RPC events,
// 4,096 log lines, 64 disc files and 4 KB of memory. The reference is an
// empty ImGui frame: the cost of ImGui's own frame without the panel.

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <vector>

#include "panel/ee_views.h"
#include "panel/engine_panel.h"
#include "panel/gs_tab.h"
#include "panel/io_tabs.h"
#include "panel/sif_tabs.h"

namespace {

using namespace EnginePanel;

// Holds the data the tabs draw from, filled once in the constructor so that the timed frames pay
// for drawing and not for gathering it.
struct FullCopies {
    CpuView cpu;
    GsTabView gs;
    IopSifView iop;
    RpcHistoryView rpc;
    ps2_stubs::PadDebugSnapshot pad;
    FileCdView files;
    RuntimeLog log;
    std::array<uint32_t, ioRegisterRows.size()> io{};
    std::vector<uint8_t> rdram = std::vector<uint8_t>(0x2000000, 0x5A);
    EnginePanelState state;

    FullCopies() {
        for (int id = 1; id <= 32; ++id) {
            EeThreadSnapshotEntry thread;
            thread.id = id;
            thread.state = uint8_t(id % 6);
            cpu.snapshot.threads.push_back(thread);
            cpu.snapshot.semaphores.push_back(EeSemaphoreSnapshotEntry{id, 1, 1, 0});
            cpu.snapshot.eventFlags.push_back(EeEventFlagSnapshotEntry{id, 0, 0, 0, 0});
        }
        for (uint32_t i = 0; i < 512u; ++i) {
            GSHistoryEntry entry;
            entry.sequence = i + 1;
            // Groups 64 entries to a frame: indexes 0 to 63 fall in frame 0 and the last, 511, in
            // frame 7.
            entry.frame = i / 64;
            entry.kind = uint8_t(i % 5);
            gs.history.push_back(entry);
        }
        for (uint32_t i = 0; i < 256; ++i) {
            SifRpcHistoryEntry entry;
            // Sequences run down from 256 to 1, so the first row has the highest number, unlike
            // the GS history above, which counts up.
            entry.sequence = 256 - i;
            entry.kind = i % 4 == 0 ? "BindRpc" : "CallRpc";
            entry.flags = i % 3 == 0 ? 0x41 : 0x2;
            entry.sendCaptured = 16;
            rpc.rows.push_back(entry);
        }
        rpc.diagnostics.services.push_back({"padman", {0x80000100}, true, {{"reads", 1, false}}});
        // Copied after the service is added, since an earlier copy would leave the IOP view
        // without it.
        iop.diagnostics = rpc.diagnostics;
        for (uint32_t i = 0; i < 64; ++i) {
            files.cd.files.push_back(ps2_stubs::CdDebugFile{"\\DATA\\FILE.BIN", "", 2048, 0x100 + i, 1});
            iop.modules.push_back(SifTrackedModule{int32_t(i), "rom0:MODULE", "rom0:module", 1, true});
        }
        for (int line = 0; line < 4096; ++line) log.append("[bench] a log line of ordinary length\n");
        state.memoryBytes = 4096;
    }

    // Calls the tab bodies directly rather than through a tab bar, which would show just the
    // selected one. They draw into the current ImGui window, so the call belongs between Begin and
    // End.
    void drawEveryTab() {
        drawCpuTab(cpu, true);
        drawThreadsTab(cpu.snapshot);
        drawKernelTab(cpu.snapshot);
        drawIopSifTab(iop);
        drawRpcHistoryTab(rpc);
        drawPadTab(pad);
        drawFileCdTab(files);
        drawGsTabFrom(gs, nullptr);
        drawIoTab(io);
        drawLogsTab(log);
        drawMemoryTab(state, rdram.data(), nullptr, DebugRegisters{});
    }
};

// Owns an ImGui context with no window or graphics device behind it and supplies by hand what a
// platform backend would. It must outlive the benchmark's ImGui calls, which work on the current
// context.
class HeadlessContext {
public:
    HeadlessContext() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Without a file name ImGui neither loads nor saves window settings, so one run can't
        // change the layout of the next.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280.0f, 720.0f);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        // Asking for the pixels builds the font atlas, which NewFrame needs when no renderer
        // backend provides it; the pixels themselves are not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    ~HeadlessContext() { ImGui::DestroyContext(); }
};

void BM_PanelFrameEveryTab(benchmark::State& state) {
    HeadlessContext context;
    FullCopies copies;
    for (auto _ : state) {
        ImGui::NewFrame();
        ImGui::SetNextWindowSize(ImVec2(780.0f, 620.0f));
        ImGui::Begin("Runtime Debugger");
        copies.drawEveryTab();
        ImGui::End();
        // Ends the frame and builds the draw data; nothing rasterizes it, so the timing covers CPU
        // work alone.
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
}
BENCHMARK(BM_PanelFrameEveryTab)->Unit(benchmark::kMicrosecond);

// Opens the same window at the same size as the full benchmark, so the tab bodies are what
// separates the two times.
void BM_PanelFrameEmptyReference(benchmark::State& state) {
    HeadlessContext context;
    for (auto _ : state) {
        ImGui::NewFrame();
        ImGui::SetNextWindowSize(ImVec2(780.0f, 620.0f));
        ImGui::Begin("Runtime Debugger");
        ImGui::End();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
}
BENCHMARK(BM_PanelFrameEmptyReference)->Unit(benchmark::kMicrosecond);

}  // namespace

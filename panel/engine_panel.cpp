/*
 * Runs the debugger window's life: it starts and stops the ImGui layer, handles the toggle key,
 * and builds one frame of menu and tabs. State passes through EnginePanelState, while the layer
 * itself is a single object shared by the start, stop and draw calls. startImGui has to succeed
 * before draw does anything. Each frame then goes from the key test through beginFrame, drawWindow
 * and endFrame, and the selected tab gathers its data just before it is drawn.
 */
#include "panel/engine_panel.h"

#include <imgui.h>

#include <algorithm>

#include "panel/ee_views.h"
#include "panel/gs_tab.h"
#include "panel/io_tabs.h"
#include "panel/sif_tabs.h"
#include "platform/media_imgui.h"
#include "platform/media_input_codes.h"
#include "platform/media_window.h"
#include "runtime/ps2_runtime.h"

namespace EnginePanel {
namespace {

// The one ImGui layer of the process (main thread only).
media::ImGuiLayer& imguiLayer() {
    static media::ImGuiLayer layer;
    return layer;
}

}  // namespace

// The result of start is stored, so a failed start leaves the flag false and a later call tries
// again.
void startImGui(EnginePanelState& state) {
    if (state.imguiStarted || state.window == nullptr) return;
    state.imguiStarted = imguiLayer().start(*state.window);
}

void stopImGui(EnginePanelState& state) {
    if (!state.imguiStarted) return;
    imguiLayer().stop();
    // Clearing the flag makes a second stop harmless, stops draw from using the layer, and allows
    // a new start.
    state.imguiStarted = false;
}

void draw(EnginePanelState& state, PS2Runtime* runtime) {
    if (!state.imguiStarted || state.window == nullptr) return;
    // The key is tested before the early return for a closed panel; the other way round, F12 could
    // close the panel but not reopen it.
    if (state.window->input().wasKeyPressed(media::key::F12)) state.open = !state.open;
    if (!state.open) return;
    // When no frame begins, endFrame must not be called either.
    if (!imguiLayer().beginFrame()) return;
    drawWindow(state, runtime);
    imguiLayer().endFrame();
}

void drawWindow(EnginePanelState& state, PS2Runtime* runtime) {
    // The first size is 780 x 620, and the window starts where ImGui puts a
    // new one (60, 60); in a game window smaller than that both shrink, so
    // the close button, the resize corner and every column stay on screen.
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 area = viewport->WorkSize;
    if (area.x > 0.0f && area.y > 0.0f) {
        const ImVec2 size(std::min(780.0f, area.x), std::min(620.0f, area.y));
        // The start offset is limited to the room left over: an 800 x 600 area gives a 780 x 600
        // window at offset (20, 0), and 640 x 448 gives a window of that size at (0, 0).
        const ImVec2 at(viewport->WorkPos.x + std::min(60.0f, area.x - size.x),
                        viewport->WorkPos.y + std::min(60.0f, area.y - size.y));
        // FirstUseEver applies these values only when ImGui has no stored placement for the
        // window, so a user's move or resize is kept.
        ImGui::SetNextWindowPos(at, ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSize(size, ImGuiCond_FirstUseEver);
    } else {
        // With no usable area the limits above would give an empty or negative size, so the plain
        // size is used.
        ImGui::SetNextWindowSize(ImVec2(780.0f, 620.0f), ImGuiCond_FirstUseEver);
    }
    if (ImGui::Begin("Runtime Debugger", &state.open, ImGuiWindowFlags_MenuBar)) {
        if (ImGui::BeginMenuBar()) {
            ImGui::MenuItem("Registers", nullptr, &state.showRegisters);
            ImGui::EndMenuBar();
        }
        if (ImGui::BeginTabBar("debug-tabs")) {
            // BeginTabItem is true only for the selected tab, so the other tabs' snapshots are not
            // taken.
            if (ImGui::BeginTabItem("CPU")) {
                drawCpuTab(gatherCpuView(runtime), state.showRegisters);
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Threads")) {
                drawThreadsTab(gatherSchedulerSnapshot(runtime));
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Kernel")) {
                drawKernelTab(gatherSchedulerSnapshot(runtime));
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("IOP/SIF")) {
                drawIopSifTab(gatherIopSifView(runtime));
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("RPC History")) {
                drawRpcHistoryTab(gatherRpcHistoryView(runtime));
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("PAD")) {
                drawPadTab(gatherPadView());
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("File/CD")) {
                drawFileCdTab(gatherFileCdView(runtime));
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("GS")) {
                drawGsTab(runtime);
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("DMA/IO")) {
                const auto values = gatherIoRegisters(runtime);
                drawIoTab(values);
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Logs")) {
                drawLogsTab(RuntimeLog::instance());
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Memory")) {
                // This tab receives memory pointers instead of a copy; both are null without a
                // runtime.
                uint8_t* rdram = runtime != nullptr ? runtime->memory.getRDRAM() : nullptr;
                uint8_t* scratchpad = runtime != nullptr ? runtime->memory.getScratchpad() : nullptr;
                drawMemoryTab(state, rdram, scratchpad, gatherDebugRegisters(runtime));
                ImGui::EndTabItem();
            }
            ImGui::EndTabBar();
        }
    }
    // ImGui requires End after every Begin, even one that returned false, unlike the menu, tab bar
    // and tab items above.
    ImGui::End();
}

}  // namespace EnginePanel

// The panel's window: its title, menu and eleven tabs drawn headless; the
// frame call before the drawing layer is started; and every tab's copies
// taken from a real runtime, with and without its parts.

#include "panel/engine_panel.h"

#include <gtest/gtest.h>

#include "gs/front_end.h"
#include "panel/ee_views.h"
#include "panel/gs_tab.h"
#include "panel/io_tabs.h"
#include "panel/sif_tabs.h"
#include "tests/panel/imgui_headless.h"
#include "tests/support/runtime/guest_harness.h"

namespace {

using namespace EnginePanel;

// Draws the panel without a back end and reads back the logged text. The window tests call
// drawWindow with a null runtime through bareFrame, as the panel opens its own window, and look at
// the second frame. The runtime tests call the gather functions and pass their copies to the tabs'
// drawing functions, first with a full guest harness and then with a runtime built from empty
// parts. One test runs with no ImGui context at all.
TEST(EnginePanelWindow, TitleMenuAndTheElevenTabsInOrder) {
    vektest::HeadlessImGui imgui;
    EnginePanelState state;
    // A new window and its tab bar settle in their first frame.
    imgui.bareFrame([&] { drawWindow(state, nullptr); });
    const std::string text = imgui.bareFrame([&] { drawWindow(state, nullptr); });
    EXPECT_NE(text.find("Runtime Debugger"), std::string::npos) << text;
    EXPECT_NE(text.find("Registers"), std::string::npos) << text;
    std::size_t at = 0;
    // Each search starts where the last tab was found, so a tab that stands before its predecessor
    // is not found and the order is checked along with the names.
    for (const char* tab : {"CPU", "Threads", "Kernel", "IOP/SIF", "RPC History", "PAD", "File/CD", "GS", "DMA/IO",
                            "Logs", "Memory"}) {
        const std::size_t found = text.find(tab, at);
        ASSERT_NE(found, std::string::npos) << tab << "\n" << text;
        at = found;
    }
    EXPECT_NE(text.find("Runtime: running"), std::string::npos) << text;  // the first tab is drawn
    EXPECT_TRUE(state.open);
}

TEST(EnginePanelWindow, TheFirstSizeAndPlaceFitTheGameWindow) {
    struct Case {
        ImVec2 display;
        ImVec2 size;
        ImVec2 position;
    };
    // The window wants 780x620 at (60, 60). At 800x660 the size fits but the place does not, so it
    // moves back to 800-780=20 and 660-620=40. At 640x448 even the size is too large, so the
    // window shrinks to the display and starts at the corner.
    for (const Case& c : {Case{{640.0f, 448.0f}, {640.0f, 448.0f}, {0.0f, 0.0f}},
                          Case{{800.0f, 660.0f}, {780.0f, 620.0f}, {20.0f, 40.0f}},
                          Case{{1920.0f, 1080.0f}, {780.0f, 620.0f}, {60.0f, 60.0f}}}) {
        // Each case needs a fresh context, because ImGui remembers a window's size and place
        // within one and the first values would carry over. The display size must be set before
        // the first frame, over the tall default of the helper.
        vektest::HeadlessImGui imgui;
        ImGui::GetIO().DisplaySize = c.display;
        EnginePanelState state;
        imgui.bareFrame([&] { drawWindow(state, nullptr); });
        imgui.bareFrame([&] { drawWindow(state, nullptr); });
        const ImGuiWindow* window = ImGui::FindWindowByName("Runtime Debugger");
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->Size.x, c.size.x) << c.display.x;
        EXPECT_EQ(window->Size.y, c.size.y) << c.display.x;
        EXPECT_EQ(window->Pos.x, c.position.x) << c.display.x;
        EXPECT_EQ(window->Pos.y, c.position.y) << c.display.x;
    }
}

TEST(EnginePanelWindow, NothingHappensBeforeTheDrawingLayerStarts) {
    EnginePanelState state;
    state.open = false;
    // There is no current ImGui context here, so the call has to return before it draws anything.
    draw(state, nullptr);
    EXPECT_FALSE(state.open);
    startImGui(state);  // no window: stays unstarted
    EXPECT_FALSE(state.imguiStarted);
    // Stopping a panel that never started must also be harmless, so callers need not check first.
    stopImGui(state);
}

TEST(EnginePanelWindow, EveryTabDrawsFromTheCopiesOfARealRuntime) {
    vektest::HeadlessImGui imgui;
    vektest::GuestHarness guest;
    PS2Runtime& runtime = guest.runtime();
    // The guest word is little-endian, so 0x64636261 appears in the Memory tab as the bytes 61 62
    // 63 64. The panel state is left at its defaults, whose start address is this one.
    guest.write32(0x00100000, 0x64636261);
    runtime.memory.gsPrivileged.store(kGsPmode, 0x66);
    EnginePanelState state;
    // The tabs are drawn one after another in a single window, without a tab bar, so one frame's
    // text holds them all.
    const std::string text = imgui.frame([&] {
        drawCpuTab(gatherCpuView(&runtime), true);
        drawThreadsTab(gatherSchedulerSnapshot(&runtime));
        drawKernelTab(gatherSchedulerSnapshot(&runtime));
        drawIopSifTab(gatherIopSifView(&runtime));
        drawRpcHistoryTab(gatherRpcHistoryView(&runtime));
        drawPadTab(gatherPadView());
        drawFileCdTab(gatherFileCdView(&runtime));
        drawGsTab(&runtime);
        const auto values = gatherIoRegisters(&runtime);
        drawIoTab(values);
        drawLogsTab(RuntimeLog::instance());
        drawMemoryTab(state, runtime.memory.getRDRAM(), runtime.memory.getScratchpad(),
                      gatherDebugRegisters(&runtime));
    });
    for (const char* line : {"EE executor: scheduler", "Threads: ", "Semaphores", "Tracked modules: ",
                             "RPC events: ", "Runtime IO paths", "0x0000000000000066", "Ring entries: ",
                             "VIF1_STAT", "Runtime log ring buffer", "00100000: 61 62 63 64 "}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
}

TEST(EnginePanelWindow, ARuntimeWithoutPartsGivesEmptyCopies) {
    // Every gather function called below must cope with absent parts and answer empty lists or
    // zeros.
    PS2Runtime runtime{PS2RuntimeParts{}};
    EXPECT_TRUE(gatherCpuView(&runtime).snapshot.threads.empty());
    EXPECT_TRUE(gatherGsTabView(&runtime).history.empty());
    EXPECT_TRUE(gatherFileCdView(&runtime).files.empty());
    EXPECT_EQ(gatherIoRegisters(&runtime)[0], 0u);  // no guest memory yet
    EXPECT_TRUE(gatherIopSifView(&runtime).diagnostics.services.empty());
}

}  // namespace

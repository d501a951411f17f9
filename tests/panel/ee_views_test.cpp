// The EE views: which registers the CPU tab shows, the Memory tab's lines
// (guest address rule, limits, missing memory), and the tabs drawn from
// fixed snapshots.

#include "panel/ee_views.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "panel/engine_panel.h"
#include "runtime/r5900_context.h"
#include "tests/panel/imgui_headless.h"

namespace {

using namespace EnginePanel;

// Checks the panel's EE views in two ways. The functions that choose registers, build memory lines
// or look up IO values get hand-made input and are compared exactly; the drawing functions run
// inside a headless ImGui frame whose logged text is searched for pieces. The helper here makes
// the thread entries for the CPU and scheduler tests: its wait kind 4 is what the tabs print as
// VSYNC, and the return address lies 4 past the PC. Each test builds its own snapshot and memory,
// so the tests can run in any order.
EeThreadSnapshotEntry thread(int32_t id, uint8_t state, uint32_t pc) {
    EeThreadSnapshotEntry entry;
    entry.id = id;
    entry.state = state;
    entry.waitKind = 4;
    entry.pc = pc;
    entry.ra = pc + 4;
    entry.sp = 0x01FF0000;
    entry.gp = 0x00480000;
    return entry;
}

// The rows fix an order of choice: running guest code goes to the dispatch point at once;
// otherwise the current thread is taken, then the first thread whose state is not 5, then the
// first thread of all, and the dispatch point again when the list is empty.
TEST(CpuTab, RegistersComeFromTheChosenThreadOrTheDispatchPoint) {
    struct Case {
        const char* name;
        bool guestRunning;
        int32_t currentId;
        std::vector<EeThreadSnapshotEntry> threads;
        uint32_t expectedPc;  // 0x1000: the dispatch point
    };
    // In the second row no thread has id 9 and thread 1 is in state 5, so thread 2 gives 0x200. In
    // the third both are in state 5, so the search falls back to thread 1 and 0x100.
    const Case cases[] = {
        {"current thread", false, 2, {thread(1, 0, 0x100), thread(2, 2, 0x200)}, 0x200},
        {"first not dormant", false, 9, {thread(1, 5, 0x100), thread(2, 1, 0x200)}, 0x200},
        {"all dormant: first", false, 9, {thread(1, 5, 0x100), thread(2, 5, 0x200)}, 0x100},
        {"guest code running", true, 2, {thread(2, 0, 0x200)}, 0x1000},
        {"no threads", false, 0, {}, 0x1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CpuView view;
        view.guestRunning = c.guestRunning;
        view.snapshot.currentThreadId = c.currentId;
        view.snapshot.threads = c.threads;
        view.dispatch = DebugRegisters{0x1000, 0x1004, 0x1008, 0x100C};
        const ChosenRegisters chosen = chooseRegisters(view);
        EXPECT_EQ(chosen.values.pc, c.expectedPc);
        // No thread in the table has the PC 0x1000, so that one value also tells whether the
        // thread pointer must be null.
        EXPECT_EQ(chosen.thread == nullptr, c.expectedPc == 0x1000);
    }
}

TEST(CpuTab, DrawsTheThreadNoteOnlyOutsideGuestCodeAndTheRegisterTable) {
    vektest::HeadlessImGui imgui;
    CpuView view;
    // Four different words show where each part of the 128-bit register lands: words 0 and 1 are
    // looked for singly, words 3 and 2 as one upper half with the high word first,
    // 0x44444444_33333333.
    view.snapshot.mainGpr[5].u32[0] = 0x11111111;
    view.snapshot.mainGpr[5].u32[1] = 0x22222222;
    view.snapshot.mainGpr[5].u32[2] = 0x33333333;
    view.snapshot.mainGpr[5].u32[3] = 0x44444444;
    view.snapshot.mainCop0[kCop0EPC] = 0x00123450;
    view.snapshot.currentThreadId = 3;
    // State 7 has no name and prints as a question mark, while the helper's wait kind still has
    // one, hence ?/VSYNC in the note.
    view.snapshot.threads = {thread(3, 7, 0x00100200)};
    const std::string blocked = imgui.frame([&] { drawCpuTab(view, true); });
    EXPECT_NE(blocked.find("(thread 3: ?/VSYNC)"), std::string::npos) << blocked;
    EXPECT_NE(blocked.find("PC: 0x00100200"), std::string::npos) << blocked;
    EXPECT_NE(blocked.find("r5"), std::string::npos) << blocked;
    EXPECT_NE(blocked.find("0x11111111"), std::string::npos) << blocked;
    EXPECT_NE(blocked.find("0x22222222"), std::string::npos) << blocked;
    EXPECT_NE(blocked.find("0x44444444_33333333"), std::string::npos) << blocked;
    EXPECT_NE(blocked.find("EPC=0x00123450"), std::string::npos) << blocked;

    // The same view is drawn again with thread 3 still in its snapshot, so the dispatch PC and the
    // absent thread note must come from this flag and not from an empty list.
    view.guestRunning = true;
    view.dispatch.pc = 0x00345678;
    const std::string running = imgui.frame([&] { drawCpuTab(view, false); });
    EXPECT_EQ(running.find("(thread"), std::string::npos) << running;
    EXPECT_NE(running.find("EE executor: guest"), std::string::npos) << running;
    EXPECT_NE(running.find("PC: 0x00345678"), std::string::npos) << running;
    EXPECT_EQ(running.find("COP0"), std::string::npos) << running;
}

// Lines hold 16 bytes, so the limit of 4096 bytes gives 256 of them.
TEST(MemoryTab, ByteCountsAndStartAddresses) {
    std::vector<uint8_t> rdram(0x2000000, 0);
    struct Case {
        uint32_t address;
        uint32_t bytes;
        std::size_t lines;
        const char* first;
    };
    // A request for 0 bytes still gives one line, and 17 bytes need a second one. The last row
    // starts at 0x0010000F, in the middle of a line, and is moved down to 0x00100000.
    const Case cases[] = {
        {0x00100000, clampMemoryBytes(0), 1, "00100000: "},
        {0x00100000, clampMemoryBytes(17), 2, "00100000: "},
        {0x00100000, clampMemoryBytes(100000), 256, "00100000: "},
        {0x0010000F, clampMemoryBytes(16), 1, "00100000: "},
    };
    for (const Case& c : cases) {
        const auto lines = memoryLines(rdram.data(), nullptr, c.address, c.bytes);
        // The count must stop the test when it is wrong, since front() on an empty vector is
        // undefined.
        ASSERT_EQ(lines.size(), c.lines) << c.bytes;
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(lines.front().rfind(c.first, 0), 0u) << lines.front();
    }
}

TEST(MemoryTab, LinesFollowTheGuestAddressRuleAndNeverReadMissingMemory) {
    std::vector<uint8_t> rdram(0x2000000, 0);
    std::vector<uint8_t> scratchpad(0x4000, 0);
    std::memcpy(rdram.data(), "RDRAM zero here!", 16);
    // The last three bytes try the text column: 0x01 and 0x7F come out as dots, the space as
    // itself. Copying exactly 16 bytes leaves out the literal's closing null.
    std::memcpy(rdram.data() + 0x1000000, "sixteen MB in\x01\x7F\x20", 16);
    // Offset 0x3FF0 is the last full line of the 0x4000-byte scratchpad, so reading past it would
    // leave the buffer.
    std::memcpy(scratchpad.data() + 0x3FF0, "scratch end.....", 16);
    struct Case {
        uint32_t address;
        const char* line;
    };
    // The printed address stays as asked while the read goes to the folded one: 0x50000000 reads
    // RDRAM offset 0, and 0x81000000 keeps its low 25 bits and reads offset 0x1000000. Both
    // 0x70003FF0 and 0xF0003FF0 reach the scratchpad at 0x3FF0.
    const Case cases[] = {
        {0x50000000, "50000000: 52 44 52 41 4D 20 7A 65 72 6F 20 68 65 72 65 21  |RDRAM zero here!|"},
        {0x81000000, "81000000: 73 69 78 74 65 65 6E 20 4D 42 20 69 6E 01 7F 20  |sixteen MB in.. |"},
        {0x70003FF0, "70003FF0: 73 63 72 61 74 63 68 20 65 6E 64 2E 2E 2E 2E 2E  |scratch end.....|"},
        {0xF0003FF0, "F0003FF0: 73 63 72 61 74 63 68 20 65 6E 64 2E 2E 2E 2E 2E  |scratch end.....|"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(memoryLines(rdram.data(), scratchpad.data(), c.address, 16).front(), c.line);
    }
    // Each memory is missing in turn while the other is present, so neither may stand in for the
    // other. The lines keep their number and addresses, 32 bytes still giving two, and only the
    // bytes are replaced.
    EXPECT_EQ(memoryLines(nullptr, scratchpad.data(), 0x00100000, 32),
              (std::vector<std::string>{"00100000: <invalid>", "00100010: <invalid>"}));
    EXPECT_EQ(memoryLines(rdram.data(), nullptr, 0x70000000, 16).front(), "70000000: <invalid>");
}

TEST(MemoryTab, TheFieldsLimitTheByteCountAndTheTabDrawsItsLines) {
    vektest::HeadlessImGui imgui;
    std::vector<uint8_t> rdram(0x2000000, 0x41);
    EnginePanelState state;
    state.memoryAddress = 0x00200008;
    state.memoryBytes = 100000;
    const std::string text = imgui.frame([&] { drawMemoryTab(state, rdram.data(), nullptr, DebugRegisters{}); });
    // Drawing writes the limited count back into the state. From 0x00200008, moved down to
    // 0x00200000, 4096 bytes end with the line at 0x00200FF0, so a line at 0x00201000 would be one
    // too many.
    EXPECT_EQ(state.memoryBytes, 4096u);
    EXPECT_NE(text.find("00200000: 41 41"), std::string::npos) << text.substr(0, 400);
    EXPECT_NE(text.find("00200FF0: "), std::string::npos);
    EXPECT_EQ(text.find("00201000: "), std::string::npos);
}

TEST(SchedulerTabs, ThreadsSemaphoresAndEventFlagsFromAFixedSnapshot) {
    vektest::HeadlessImGui imgui;
    EeSchedulerSnapshot snapshot;
    snapshot.clock = 123456;
    snapshot.sliceEnd = 130000;
    snapshot.nextEventCycle = 140000;
    snapshot.currentThreadId = 1;
    // State 0 prints as RUN and is counted in running=1; the wait kind from the helper is still
    // printed beside it.
    EeThreadSnapshotEntry main = thread(1, 0, 0x00100010);
    main.stack = 0x01F00000;
    main.stackSize = 0x4000;
    main.currentPriority = 10;
    main.initialPriority = 32;
    main.frameCount = 2;
    snapshot.threads = {main};
    snapshot.semaphores = {EeSemaphoreSnapshotEntry{3, 1, 5, 2}};
    snapshot.eventFlags = {EeEventFlagSnapshotEntry{4, 0x81, 0x1, 0x200, 1}};
    const std::string threads = imgui.frame([&] { drawThreadsTab(snapshot); });
    EXPECT_NE(threads.find("Threads: 1 running=1"), std::string::npos) << threads;
    EXPECT_NE(threads.find("EE cycle: 123456  slice end: 130000  next event: 140000"), std::string::npos);
    // Stack addresses are printed in hex but the size in decimal, so 0x4000 is looked for as
    // 16384. The priorities read current over initial, 10/32.
    for (const char* cellText : {"RUN", "VSYNC", "0x00100010", "0x01F00000/16384", "10/32"}) {
        EXPECT_NE(threads.find(cellText), std::string::npos) << cellText << "\n" << threads;
    }
    const std::string kernel = imgui.frame([&] { drawKernelTab(snapshot); });
    for (const char* cellText : {"Semaphores", "Event flags", "0x00000081", "0x00000200"}) {
        EXPECT_NE(kernel.find(cellText), std::string::npos) << cellText << "\n" << kernel;
    }
}

TEST(IoTab, ValuesComeFromTheSnapshotByAddress) {
    EeSchedulerSnapshot snapshot;
    // The addresses stand in another order than the rows: 0x1000E010 is second here but belongs to
    // row 0, and 0x1000B400 is first but belongs to row 20. A lookup by position would mix the
    // values up. Row 1 has no address in the list and reads as 0.
    snapshot.ioRegisterAddresses = {0x1000B400, 0x1000E010, 0x12345678};
    snapshot.ioRegisterValues = {7, 9, 11};
    const auto values = ioRegisterValues(snapshot);
    EXPECT_EQ(values[0], 9u);
    EXPECT_EQ(values[20], 7u);
    EXPECT_EQ(values[1], 0u);
    snapshot.ioRegisterValues.pop_back();  // a shorter list of values is read as far as it goes
    EXPECT_EQ(ioRegisterValues(snapshot)[20], 7u);
}

TEST(IoTab, OneRowPerRegisterInOrder) {
    vektest::HeadlessImGui imgui;
    // The size comes from the row table itself, so the array keeps its length in step when rows
    // are added.
    std::array<uint32_t, ioRegisterRows.size()> values{};
    values[0] = 0xDEADBEEF;
    values[20] = 0x00000104;
    const std::string text = imgui.frame([&] { drawIoTab(values); });
    const std::size_t first = text.find("D_STAT");
    const std::size_t last = text.find("IPU_TO_CHCR");
    ASSERT_NE(first, std::string::npos) << text;
    // Both names must be found before they are compared: npos is the largest size_t, so a missing
    // last row would pass the order check below.
    ASSERT_NE(last, std::string::npos) << text;
    EXPECT_LT(first, last);
    EXPECT_NE(text.find("0xDEADBEEF"), std::string::npos);
    EXPECT_NE(text.find("0x1000B400"), std::string::npos);
}

}  // namespace

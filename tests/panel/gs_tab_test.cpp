// The GS tab: register names, the history filters, the table and context
// nodes drawn from a fixed snapshot, and the GS text dump against a golden
// text.

#include "panel/gs_tab.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/panel/current_folder.h"
#include "tests/panel/imgui_headless.h"
#include "tests/support/text_files.h"

namespace {

using namespace EnginePanel;

// Checks the GS tab and its text dump against one fixed view. The helper here stamps the fields
// common to history entries, and fixedView adds the rest, giving each kind of entry values that
// can be told apart in the output. That view feeds the filters, the dump writer, whose whole text
// is compared with a golden text, and the drawn tab, which is searched for pieces. The last two
// tests write real dump files below a temporary current folder, one with success and one with a
// blocked folder.
GSHistoryEntry entry(uint64_t sequence, uint32_t frame, uint64_t vsync, uint8_t kind) {
    GSHistoryEntry e;
    e.sequence = sequence;
    e.frame = frame;
    e.vsync = vsync;
    e.kind = kind;
    return e;
}

// A draw state and a history of one entry of every kind over frames 7 and 8.
GsTabView fixedView() {
    GsTabView view;
    view.privileged[0] = 0x66;  // PMODE
    view.privileged[7] = 0x8;   // CSR
    GSDrawStateSnapshot& state = view.drawState;
    state.prim.type = 6;
    state.prim.tme = 1;
    state.prim.abe = 1;
    state.prim.ctxt = 1;
    state.texa = GSTexA{0x80, 0, 0x80};
    state.texclut.cbw = 4;
    // The dump prints this base in decimal, 6720, although the pixel format beside it stays in
    // hex.
    state.dbp = 0x1A40;
    state.dbw = 10;
    state.dpsm = 0x13;
    // The destination corner sits in the upper half of the register, x from bit 32 and y from bit
    // 48, which gives ds=(16,32). The lower half stays 0 for ss=(0,0).
    state.trxpos = (16ull << 32) | (32ull << 48);
    state.rrw = 64;
    state.rrh = 32;
    state.transferDirection = 0;
    state.transferPixelsDone = 1024;
    // The total matches the rectangle, 64 x 32 = 2048.
    state.transferPixels = 2048;
    state.transferX = 16;
    state.transferY = 40;
    state.pictureValid = 1;
    state.pictureWidth = 640;
    state.pictureHeight = 448;
    state.pictureSourceB = 70;
    state.pictureFlag = 1;
    state.preferredSource = GSDisplaySource{0x1180, 10, 0, 0, 1};
    // Only context 0 is filled. Context 1 stays at its defaults, so the golden text also covers a
    // context that was never set.
    GSContextRegisters& context = state.contexts[0];
    context.fbw = 10;
    context.fbmsk = 0xFF000000;
    context.zbp = 0x118;
    context.zPsm = 0x32;
    context.zmsk = 1;
    context.scax1 = 639;
    context.scay1 = 447;
    // The sizes are stored as powers of two: 10 and 9 print as 1024x512. A zero therefore prints
    // as 1, which is why unset textures read 1x1.
    context.tex0 = GSTex0Fields{0x2000, 16, 0x14, 10, 9, 1, 0, 0x3000, 0, 0, 0, 1};
    context.ofx = 27648;
    context.ofy = 30976;
    // From the low end, 0xD gives ATE in bit 0 and ATST 6 in the next three; bits 4 to 11 hold
    // AREF 0x80, bits 12 and 13 AFAIL 1, bit 16 ZTE and bits 17 and 18 ZTST 2.
    context.test = 0x5180D;  // ATE 1, ATST 6, AREF 0x80, AFAIL 1, ZTE 1, ZTST 2
    context.alpha = 0x8000000044;
    context.tex1 = 0x60;
    context.clamp = 1;
    context.fba = 1;

    // This is the one entry in frame 7, so it is the one that the latest-frame filter must drop.
    GSHistoryEntry gif = entry(1, 7, 100, kGsHistoryGifTag);
    gif.nloop = 4;
    gif.nreg = 2;
    gif.packetSize = 96;
    GSHistoryEntry fog = entry(2, 8, 101, kGsHistoryRegisterWrite);
    // The address has no name in the table, so the entry prints a question mark with the raw
    // number, ?(0xa) in the dump and ?(0x0A) on the tab.
    fog.reg = 0x0A;
    fog.value = 0x1234;
    GSHistoryEntry draw = entry(3, 8, 101, kGsHistoryDraw);
    draw.prim.type = 3;
    draw.fbw = 10;
    draw.zbp = 0x118;
    draw.zPsm = 0x32;
    draw.test = 0x5180D;
    draw.alpha = 0x44;
    draw.tbp0 = 0x2000;
    draw.texturePsm = 0x14;
    draw.tw = 10;
    draw.th = 9;
    draw.cbp = 0x3000;
    draw.xMin = 1.5f;
    draw.xMax = 639.0f;
    // The dump prints 447.25 in full and the tab keeps one decimal, 447.2. In the same way the
    // largest z below is 1.67772e+07 in the dump, from a stream's default six digits, but 16777215
    // on the tab.
    draw.yMax = 447.25f;
    draw.zMax = 16777215.0;
    draw.alphaMax = 128;
    GSHistoryEntry transfer = entry(4, 8, 101, kGsHistoryTransfer);
    transfer.transferDirection = 0;
    transfer.rrw = 64;
    transfer.rrh = 32;
    transfer.transferPixels = 2048;
    transfer.dbp = 0x1A40;
    GSHistoryEntry present = entry(5, 8, 102, kGsHistoryPresent);
    present.width = 640;
    present.height = 448;
    present.sourceB = 70;
    present.flag = 1;
    GSHistoryEntry unnamed = entry(6, 8, 102, kGsHistoryRegisterWrite);
    unnamed.reg = 0x63;
    // The history runs from oldest to newest; the dump and the tab both walk it the other way.
    view.history = {gif, fog, draw, transfer, present, unnamed};
    return view;
}

// The columns from frame to a for an entry that is not a draw: register fields print as zeros,
// while the xy, z and a ranges are dashes. The string ends with a tab, so the detail column can
// follow directly.
constexpr const char* kZeroFields =
    "fbp=0/fbw=0/psm=0x0\tzbp=0/psm=0x0/m=0\t0x0\t0x0\ttbp=0/psm=0x0/size=1x1/cbp=0\t-\t-\t-\t";

// The comparison is byte for byte. The column headings at the end hold real tab characters inside
// the raw string, so an editor that turns tabs into spaces breaks the test.
const std::string kGoldenHead = R"(PS2 Runtime GS debug dump
path: /dumps/gs.txt
latestFrame: 8
filters: currentFrameOnly=0 drawsOnly=0

[GS private registers]
PMODE    0x0000000000000066
SMODE2   0x0000000000000000
DISPFB1  0x0000000000000000
DISPLAY1 0x0000000000000000
DISPFB2  0x0000000000000000
DISPLAY2 0x0000000000000000
BGCOLOR  0x0000000000000000
CSR      0x0000000000000008
IMR      0x0000000000000000
BUSDIR   0x0000000000000000
SIGLBLID 0x0000000000000000

[GS draw state]
PRIM type=SPRITE iip=0 tme=1 fge=0 abe=1 aa1=0 fst=0 ctxt=1 fix=0
TEXA ta0=0x80 aem=0 ta1=0x80 TEXCLUT cbw=4 cou=0 cov=0
BITBLT sbp=0 sbw=0 spsm=0x0 dbp=6720 dbw=10 dpsm=0x13
TRXPOS ss=(0,0) ds=(16,32) dir=0 TRXREG=64x32 TRXDIR=0 copied=1024/2048 at=(16,40)
Host presentation has=1 size=640x448 displayFbp=0 sourceFbp=70 preferred=1 lastDisplayBaseBytes=0x0 localToHostPending=0
Preferred source has=1 frame fbp=4480 fbw=10 psm=0x0 destFbp=0

[GS context state]
Context 0
  FRAME  fbp=0 fbw=10 psm=0x0 fbmsk=0xff000000
  ZBUF   zbp=280 psm=0x32 zmask=1
  SCISSOR x=0..639 y=0..447
  TEX0   tbp0=8192 tbw=16 psm=0x14 size=1024x512 tcc=1 tfx=0 cbp=12288 cpsm=0x0 csm=0 csa=0 cld=1
  XYOFFSET ofx=27648 ofy=30976
  TEST   0x000000000005180d ATE=1 ATST=6 AREF=0x80 AFAIL=1 DATE=0 DATM=0 ZTE=1 ZTST=2
  ALPHA  0x0000008000000044
  TEX1   0x0000000000000060
  CLAMP  0x0000000000000001
  FBA    0x0000000000000001
Context 1
  FRAME  fbp=0 fbw=0 psm=0x0 fbmsk=0x0
  ZBUF   zbp=0 psm=0x0 zmask=0
  SCISSOR x=0..0 y=0..0
  TEX0   tbp0=0 tbw=0 psm=0x0 size=1x1 tcc=0 tfx=0 cbp=0 cpsm=0x0 csm=0 csa=0 cld=0
  XYOFFSET ofx=0 ofy=0
  TEST   0x0000000000000000 ATE=0 ATST=0 AREF=0x0 AFAIL=0 DATE=0 DATM=0 ZTE=0 ZTST=0
  ALPHA  0x0000000000000000
  TEX1   0x0000000000000000
  CLAMP  0x0000000000000000
  FBA    0x0000000000000000

[GS history]
seq	frame	tick	kind	prim	ctx	frame	zbuf	test	alpha	tex0	xy	z	a	detail	present
)";

// The draw's row is kept apart from the others because it is also the whole history of the
// filtered dump.
const std::string kDrawLine =
    "3\t8\t101\tDRAW\tTRI\t0\tfbp=0/fbw=10/psm=0x0\tzbp=280/psm=0x32/m=0\t0x5180d\t0x44\t"
    "tbp=8192/psm=0x14/size=1024x512/cbp=12288\t1.5..639/0..447.25\t0..1.67772e+07\t0..128\t-\t-\n";

TEST(GsTab, RegisterNamesWithGapsShowAQuestionMark) {
    // The gaps are tried inside the table, such as 0x0A and 0x3F, just past the last name at 0x62,
    // and at 0xFF, the largest address a byte can hold.
    const std::pair<uint8_t, const char*> cases[] = {
        {0x00, "PRIM"}, {0x0A, "?"},          {0x0C, "XYZF3"}, {0x1C, "TEXCLUT"}, {0x1D, "?"},
        {0x3B, "TEXA"}, {0x3F, "?"},          {0x4A, "FBA_1"}, {0x54, "HWREG"},   {0x62, "LABEL"},
        {0x63, "?"},    {0xFF, "?"},
    };
    // The address is turned into an int for the message, since a uint8_t would print as a
    // character.
    for (const auto& [address, name] : cases) EXPECT_STREQ(gsRegisterName(address), name) << int(address);
}

TEST(GsTab, FiltersKeepTheLatestFrameAndDraws) {
    const GsTabView view = fixedView();
    const uint32_t latest = latestFrame(view.history);
    // The lists below are worked out for frame 8, so a wrong latest frame stops the test here.
    ASSERT_EQ(latest, 8u);
    auto shownSequences = [&](GsHistoryFilters filters) {
        std::vector<uint64_t> shown;
        for (const auto& e : view.history) {
            if (gsHistoryShown(e, filters, latest)) shown.push_back(e.sequence);
        }
        return shown;
    };
    EXPECT_EQ(shownSequences({}), (std::vector<uint64_t>{1, 2, 3, 4, 5, 6}));
    // The first filter is the latest frame only and drops sequence 1; the second, added in the
    // next check, keeps draws only and leaves sequence 3.
    EXPECT_EQ(shownSequences({true, false}), (std::vector<uint64_t>{2, 3, 4, 5, 6}));
    EXPECT_EQ(shownSequences({true, true}), (std::vector<uint64_t>{3}));
    // An empty history answers frame 0, which is also the number in the file name of an empty
    // dump.
    EXPECT_EQ(latestFrame({}), 0u);
}

TEST(GsTab, DumpTextMatchesTheGoldenText) {
    const GsTabView view = fixedView();
    std::ostringstream all;
    writeGsDumpText(all, "/dumps/gs.txt", view, {});
    // The expected rows stand newest first, from sequence 6 down to 1.
    const std::string history = std::string("6\t8\t102\tREG\tPOINT\t0\t") + kZeroFields + "?(0x63)=0x0\t-\n" +
                                "5\t8\t102\tPRESENT\tPOINT\t0\t" + kZeroFields + "-\t640x448 display=0 source=70 pref=1\n" +
                                "4\t8\t101\tXFER\tPOINT\t0\t" + kZeroFields + "TRXDIR=0 64x32 pix=2048 sbp=0 dbp=6720\t-\n" +
                                kDrawLine +
                                "2\t8\t101\tREG\tPOINT\t0\t" + kZeroFields + "?(0xa)=0x1234\t-\n" +
                                "1\t7\t100\tGIF\tPOINT\t0\t" + kZeroFields + "PACKED nloop=4 nreg=2 size=96\t-\n";
    EXPECT_EQ(all.str(), kGoldenHead + history);

    std::ostringstream filtered;
    writeGsDumpText(filtered, "/dumps/gs.txt", view, {true, true});
    std::string head = kGoldenHead;
    // The 30 is the length of the text being replaced. Only the filter line of the head changes:
    // the latest frame stays 8, and the register and state parts are not filtered.
    head.replace(head.find("currentFrameOnly=0 drawsOnly=0"), 30, "currentFrameOnly=1 drawsOnly=1");
    EXPECT_EQ(filtered.str(), head + kDrawLine);
}

TEST(GsTab, TheTabDrawsRegistersStateContextsAndTheNewestEntryFirst) {
    vektest::HeadlessImGui imgui;
    GsTabView view = fixedView();
    const std::string text = imgui.frame([&] { drawGsTabFrom(view, nullptr); });
    // These pieces differ from the dump on purpose: the tab splits CSR into two halves, pads pixel
    // formats to two digits and register values to sixteen, and joins TRXPOS and TRXREG with a
    // bar.
    for (const char* line : {"0x0000000000000066", "lo=0x00000008 hi=0x00000000",
                             "PRIM type=SPRITE iip=0 tme=1 fge=0 abe=1 aa1=0 fst=0 ctxt=1 fix=0",
                             "TRXPOS ss=(0,0) ds=(16,32) dir=0 | TRXREG 64x32 TRXDIR=0 copied=1024/2048 at=(16,40)",
                             "Preferred source: has=1 frame fbp=4480 fbw=10 psm=0x00 destFbp=0",
                             "tw=10 th=9", "ZBUF  zbp=280 psm=0x32 zmask=1",
                             "ATE=1 ATST=6 AREF=0x80 AFAIL=1 DATE=0 DATM=0 ZTE=1 ZTST=2",
                             "Ring entries: 6 / 512", "tbp=8192 psm=0x14 1024x512 cbp=12288 cpsm=0x00",
                             "?(0x0A)=0x0000000000001234", "1.5..639.0 / 0.0..447.2", "0..16777215",
                             "PACKED nloop=4 nreg=2 size=96", "640x448 display=0 source=70 pref=1"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    // The entry for 0x63 has sequence 6 and the one for 0x0A sequence 2, so their order in the
    // text shows the direction of the table.
    EXPECT_LT(text.find("?(0x63)"), text.find("?(0x0A)"));  // newest first
    EXPECT_EQ(text.find("(paused)"), std::string::npos);

    // The same view is drawn again, now stopped and with no entries, so the table must also cope
    // with an empty history.
    view.paused = true;
    view.history.clear();
    const std::string paused = imgui.frame([&] { drawGsTabFrom(view, nullptr); });
    EXPECT_NE(paused.find("Ring entries: 0 / 512 (paused)"), std::string::npos) << paused;
    EXPECT_NE(paused.find("history capture stopped"), std::string::npos);
}

TEST(GsTab, DumpFileIsNamedByTheLatestFrameAndItsPathGoesToTheClipboard) {
    vektest::HeadlessImGui imgui;
    // The dump folder is made below the current folder, so this object must live until the file
    // has been read back; its end restores the former folder before the temporary one goes.
    vektest::InTempFolder here;
    ImGui::NewFrame();
    const DumpOutcome outcome = writeGsDump(GsTabView{}, {});
    ImGui::Render();
    ASSERT_TRUE(outcome.error.empty()) << outcome.error;
    const std::filesystem::path path(outcome.path);
    EXPECT_TRUE(path.is_absolute());
    EXPECT_EQ(path.parent_path(), std::filesystem::absolute(here.folder() / "ps2_debug_dumps"));
    // Only the start of the name is compared, with the frame padded to eight digits; the part
    // after the last underscore is left open.
    EXPECT_EQ(path.filename().string().rfind("gs_history_frame_00000000_", 0), 0u) << path;
    EXPECT_STREQ(ImGui::GetClipboardText(), outcome.path.c_str());
    const std::string text = vektest::readFile(path);
    EXPECT_NE(text.find("path: " + outcome.path + "\n"), std::string::npos);
    const std::string historyHead = "[GS history]\nseq\tframe\ttick\tkind\tprim\tctx\tframe\tzbuf\ttest\talpha\t"
                                    "tex0\txy\tz\ta\tdetail\tpresent\n";
    // With no history the file must end right after the column headings, with no row behind them.
    EXPECT_EQ(text.substr(text.size() - historyHead.size()), historyHead);
}

TEST(GsTab, DumpFolderThatCannotBeMadeGivesItsErrorAndNoPath) {
    vektest::HeadlessImGui imgui;
    vektest::InTempFolder here;
    // A plain file already holds the folder's name, so the folder cannot be created and the write
    // has to report an error instead of a path.
    here.folder().write("ps2_debug_dumps", "a file where the folder would be");
    const DumpOutcome outcome = writeGsDump(GsTabView{}, {});
    EXPECT_TRUE(outcome.path.empty());
    EXPECT_FALSE(outcome.error.empty());
}

}  // namespace

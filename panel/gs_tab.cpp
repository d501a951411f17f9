/*
 * Shows the GS registers, draw state and event history in a tab, and writes the same view to a
 * text file on request. drawGsTab takes one copy of the data, and both the widgets and the dump
 * work from that copy, so a dump matches the frame in which its button was pressed. The live front
 * end is touched again only to clear the history or pause its capture. The filter switches and the
 * last dump's outcome are kept in variables that outlive the frame. Table rows and dump lines are
 * formatted by separate functions that have to keep the same column order.
 */
#include "panel/gs_tab.h"

#include <imgui.h>

#include <filesystem>

#include "gs/front_end.h"
#include "panel/engine_panel.h"
#include "panel/panel_widgets.h"
#include "runtime/ps2_runtime.h"

namespace EnginePanel {
namespace {

using u64 = unsigned long long;

// The position in this list is the row number, shared with gsPrivilegedNames, kDumpRegisterLabels
// and GsTabView::privileged, so a change of order must be made in all of them. The size comes from
// the names: an entry missing here would still compile and be filled with the zero index.
constexpr std::array<GsPrivilegedIndex, gsPrivilegedNames.size()> kPrivilegedIndices{
    kGsPmode, kGsSmode2, kGsDispfb1, kGsDisplay1, kGsDispfb2, kGsDisplay2,
    kGsBgcolor, kGsCsr, kGsImr, kGsBusdir, kGsSiglblid};

// Pads of the dump's register lines, so that the values line up.
constexpr std::array<const char*, gsPrivilegedNames.size()> kDumpRegisterLabels{
    "PMODE    0x", "SMODE2   0x", "DISPFB1  0x", "DISPLAY1 0x", "DISPFB2  0x", "DISPLAY2 0x",
    "BGCOLOR  0x", "CSR      0x", "IMR      0x", "BUSDIR   0x", "SIGLBLID 0x"};

// The 11-bit lanes of SCISSOR and TRXPOS.
constexpr uint32_t lane(uint64_t word, int index) { return uint32_t(word >> (16 * index)) & 0x7FF; }

// The fields are unsigned long long so that they match %llu in the table and print as numbers in a
// stream.
struct TestFields {
    u64 ate, atst, aref, afail, date, datm, zte, ztst;
};
// Splits a TEST register by bit position: ATE at bit 0, ATST from 1, AREF from 4, AFAIL from 12,
// DATE at 14, DATM at 15, ZTE at 16 and ZTST from 17. For 0x5080D this gives ATE=1, ATST=6,
// AREF=0x80, AFAIL=0, ZTE=1 and ZTST=2.
constexpr TestFields testFields(uint64_t test) {
    return {test & 1, (test >> 1) & 7, (test >> 4) & 0xFF, (test >> 12) & 3,
            (test >> 14) & 1, (test >> 15) & 1, (test >> 16) & 1, (test >> 17) & 3};
}

// 2^exponent for the texture sizes (TW and TH are 4 bits).
constexpr uint32_t sizeOf(uint8_t exponent) { return exponent < 32 ? 1u << exponent : 0; }

// Lower-case hexadecimal, unpadded, then decimal again.
struct Hex {
    // Widening to 64 bits also makes a one-byte field print as a number, where the stream would
    // print it as a character.
    uint64_t value;
};
// The base is a lasting setting of the stream, so it goes back to decimal here; otherwise later
// counts and sizes would come out in hexadecimal.
std::ostream& operator<<(std::ostream& out, Hex hex) { return out << std::hex << hex.value << std::dec; }
// Always 16 digits with leading zeros, for whole 64-bit registers whose digits should line up.
struct Hex16 {
    uint64_t value;
};
std::ostream& operator<<(std::ostream& out, Hex16 hex) {
    // Sixteen digits and the terminator. Formatting in a local buffer leaves the stream's fill,
    // width and base unchanged.
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", u64(hex.value));
    return out << text;
}

// Whole numbers of one-byte fields print as numbers, never as characters.
unsigned number(uint8_t value) { return value; }

// Writes one record as 16 tab-separated columns, matching the heading line in writeGsDumpText. The
// kind decides which fields carry meaning, and columns that do not apply get a dash so that later
// ones do not shift. TEST and ALPHA are written as raw words here, while the table on screen
// splits TEST into fields.
void writeHistoryLine(std::ostream& out, const GSHistoryEntry& entry) {
    const char tab = '\t';
    out << entry.sequence << tab << entry.frame << tab << entry.vsync << tab
        << nameAt(gsHistoryKindNames, entry.kind) << tab << nameAt(gsPrimitiveNames, entry.prim.type) << tab
        << number(entry.prim.ctxt) << tab;
    out << "fbp=" << entry.fbp << "/fbw=" << entry.fbw << "/psm=0x" << Hex{entry.framePsm} << tab;
    out << "zbp=" << entry.zbp << "/psm=0x" << Hex{entry.zPsm} << "/m=" << number(entry.zmsk) << tab;
    out << "0x" << Hex{entry.test} << tab << "0x" << Hex{entry.alpha} << tab;
    // tw and th are exponents, so tw=8 and th=7 print as 256x128.
    out << "tbp=" << entry.tbp0 << "/psm=0x" << Hex{entry.texturePsm} << "/size=" << sizeOf(entry.tw) << "x"
        << sizeOf(entry.th) << "/cbp=" << entry.cbp << tab;
    if (entry.kind == kGsHistoryDraw) {
        out << entry.xMin << ".." << entry.xMax << "/" << entry.yMin << ".." << entry.yMax << tab << entry.zMin
            << ".." << entry.zMax << tab << number(entry.alphaMin) << ".." << number(entry.alphaMax) << tab;
    } else {
        // Three dashes for the XY, Z and alpha ranges, which are printed for draws alone.
        out << "-\t-\t-\t";
    }
    switch (entry.kind) {
        case kGsHistoryTransfer:
            out << "TRXDIR=" << entry.transferDirection << " " << entry.rrw << "x" << entry.rrh
                << " pix=" << entry.transferPixels << " sbp=" << entry.sbp << " dbp=" << entry.dbp;
            break;
        case kGsHistoryRegisterWrite:
            out << gsRegisterName(entry.reg) << "(0x" << Hex{entry.reg} << ")=0x" << Hex{entry.value};
            break;
        case kGsHistoryGifTag:
            out << nameAt(gifModeNames, entry.flg) << " nloop=" << entry.nloop << " nreg=" << number(entry.nreg)
                << " size=" << entry.packetSize;
            break;
        // Draws and presents have no detail of this sort; a present is described in the last
        // column instead.
        default:
            out << "-";
    }
    out << tab;
    if (entry.kind == kGsHistoryPresent) {
        out << entry.width << "x" << entry.height << " display=" << entry.sourceA << " source=" << entry.sourceB
            << " pref=" << number(entry.flag);
    } else {
        out << "-";
    }
    out << '\n';
}

// Fills the 16 cells under historyColumns in order, with the same choice by kind as
// writeHistoryLine. It must run between beginTable and endTable. The two are not identical: this
// row adds the CLUT format (cpsm) and shows TEST decoded without DATE and DATM.
void drawHistoryRow(const GSHistoryEntry& entry) {
    ImGui::TableNextRow();
    cell("%llu", u64(entry.sequence));
    cell("%u", entry.frame);
    cell("%llu", u64(entry.vsync));
    cellText(nameAt(gsHistoryKindNames, entry.kind));
    cellText(nameAt(gsPrimitiveNames, entry.prim.type));
    cell("%u", unsigned(entry.prim.ctxt));
    cell("%u/%u/0x%02X", entry.fbp, entry.fbw, unsigned(entry.framePsm));
    cell("%u/0x%02X m=%u", entry.zbp, unsigned(entry.zPsm), unsigned(entry.zmsk));
    const TestFields test = testFields(entry.test);
    cell("ATE=%llu ATST=%llu AREF=%02llX AFAIL=%llu ZTE=%llu ZTST=%llu", test.ate, test.atst, test.aref, test.afail,
         test.zte, test.ztst);
    cell("0x%016llX", u64(entry.alpha));
    cell("tbp=%u psm=0x%02X %ux%u cbp=%u cpsm=0x%02X", entry.tbp0, unsigned(entry.texturePsm), sizeOf(entry.tw),
         sizeOf(entry.th), entry.cbp, unsigned(entry.cpsm));
    if (entry.kind == kGsHistoryDraw) {
        cell("%.1f..%.1f / %.1f..%.1f", entry.xMin, entry.xMax, entry.yMin, entry.yMax);
        cell("%.0f..%.0f", entry.zMin, entry.zMax);
        cell("%u..%u", unsigned(entry.alphaMin), unsigned(entry.alphaMax));
    } else {
        // One dash for each range column, so that the detail and present cells stay under their
        // headings.
        cellText("-");
        cellText("-");
        cellText("-");
    }
    switch (entry.kind) {
        case kGsHistoryTransfer:
            cell("TRXDIR=%u %ux%u pix=%u sbp=%u dbp=%u", entry.transferDirection, unsigned(entry.rrw),
                 unsigned(entry.rrh), entry.transferPixels, entry.sbp, entry.dbp);
            break;
        case kGsHistoryRegisterWrite:
            // The address is printed beside the name, so a register that gsRegisterName answers
            // with "?" can still be identified.
            cell("%s(0x%02X)=0x%016llX", gsRegisterName(entry.reg), unsigned(entry.reg), u64(entry.value));
            break;
        case kGsHistoryGifTag:
            cell("%s nloop=%u nreg=%u size=%u", nameAt(gifModeNames, entry.flg), entry.nloop, unsigned(entry.nreg),
                 entry.packetSize);
            break;
        default:
            cellText("-");
    }
    if (entry.kind == kGsHistoryPresent) {
        cell("%ux%u display=%u source=%u pref=%u", entry.width, entry.height, entry.sourceA, entry.sourceB,
             unsigned(entry.flag));
    } else {
        cellText("-");
    }
}

void drawDrawState(const GSDrawStateSnapshot& state) {
    heading("GS draw state");
    const GSPrimAttributes& prim = state.prim;
    ImGui::Text("PRIM type=%s iip=%u tme=%u fge=%u abe=%u aa1=%u fst=%u ctxt=%u fix=%u",
                nameAt(gsPrimitiveNames, prim.type), prim.iip, prim.tme, prim.fge, prim.abe, prim.aa1, prim.fst,
                prim.ctxt, prim.fix);
    ImGui::Text("TEXA ta0=0x%02X aem=%u ta1=0x%02X | TEXCLUT cbw=%u cou=%u cov=%u", state.texa.ta0, state.texa.aem,
                state.texa.ta1, state.texclut.cbw, state.texclut.cou, state.texclut.cov);
    ImGui::Text("BITBLT sbp=%u sbw=%u spsm=0x%02X dbp=%u dbw=%u dpsm=0x%02X", state.sbp, state.sbw, state.spsm,
                state.dbp, state.dbw, state.dpsm);
    // The four TRXPOS coordinates start 16 bits apart and are 11 bits wide. The word
    // 0x0010002000000000 gives ss=(0,0) and ds=(32,16). The mask also drops the bits above the
    // last coordinate, and the direction comes from state.dir.
    ImGui::Text("TRXPOS ss=(%u,%u) ds=(%u,%u) dir=%u | TRXREG %ux%u TRXDIR=%u copied=%u/%u at=(%u,%u)",
                lane(state.trxpos, 0), lane(state.trxpos, 1), lane(state.trxpos, 2), lane(state.trxpos, 3),
                state.dir, state.rrw, state.rrh, state.transferDirection, state.transferPixelsDone,
                state.transferPixels, state.transferX, state.transferY);
    // pictureSourceA appears twice, as a frame base pointer and as a byte address. Frame base
    // pointers count units of 8192 bytes, so 140 becomes 0x00118000.
    ImGui::Text("Host presentation: has=%u size=%ux%u displayFbp=%u sourceFbp=%u preferred=%u "
                "lastDisplayBaseBytes=0x%08X localToHostPending=%zu",
                state.pictureValid, state.pictureWidth, state.pictureHeight, state.pictureSourceA,
                state.pictureSourceB, state.pictureFlag, state.pictureSourceA * 8192u, std::size_t(state.bytesToRead));
    // The labels differ from the field names: tbp0 and tbw are printed as the frame's fbp and fbw,
    // and the field fbp is printed as destFbp.
    const GSDisplaySource& source = state.preferredSource;
    ImGui::Text("Preferred source: has=%u frame fbp=%u fbw=%u psm=0x%02X destFbp=%u", source.valid, source.tbp0,
                source.tbw, source.psm, source.fbp);
}

// The tab's switches and its last dump, for the life of the process.
GsHistoryFilters filters;
// Both strings are replaced after each dump, from a DumpOutcome that fills one and leaves the
// other empty, so a success removes an older error message and a failure removes an older path.
std::string lastGsDumpPath;
std::string lastGsDumpError;

}  // namespace

// Maps a GS register address to its name; the endings _1 and _2 mark the two drawing contexts. The
// answers are string literals, so the pointer stays valid and needs no freeing. An unlisted
// address such as 0x0A gives "?", never null, so it can go straight into a %s.
const char* gsRegisterName(uint8_t address) {
    switch (address) {
        case 0x00: return "PRIM";
        case 0x01: return "RGBAQ";
        case 0x02: return "ST";
        case 0x03: return "UV";
        case 0x04: return "XYZF2";
        case 0x05: return "XYZ2";
        case 0x06: return "TEX0_1";
        case 0x07: return "TEX0_2";
        case 0x08: return "CLAMP_1";
        case 0x09: return "CLAMP_2";
        case 0x0C: return "XYZF3";
        case 0x0D: return "XYZ3";
        case 0x14: return "TEX1_1";
        case 0x15: return "TEX1_2";
        case 0x16: return "TEX2_1";
        case 0x17: return "TEX2_2";
        case 0x18: return "XYOFFSET_1";
        case 0x19: return "XYOFFSET_2";
        case 0x1A: return "PRMODECONT";
        case 0x1B: return "PRMODE";
        case 0x1C: return "TEXCLUT";
        case 0x3B: return "TEXA";
        case 0x40: return "SCISSOR_1";
        case 0x41: return "SCISSOR_2";
        case 0x42: return "ALPHA_1";
        case 0x43: return "ALPHA_2";
        case 0x47: return "TEST_1";
        case 0x48: return "TEST_2";
        case 0x4A: return "FBA_1";
        case 0x4B: return "FBA_2";
        case 0x4C: return "FRAME_1";
        case 0x4D: return "FRAME_2";
        case 0x4E: return "ZBUF_1";
        case 0x4F: return "ZBUF_2";
        case 0x50: return "BITBLTBUF";
        case 0x51: return "TRXPOS";
        case 0x52: return "TRXREG";
        case 0x53: return "TRXDIR";
        case 0x54: return "HWREG";
        case 0x60: return "SIGNAL";
        case 0x61: return "FINISH";
        case 0x62: return "LABEL";
        default: return "?";
    }
}

// The history runs from oldest to newest, so the last entry holds the latest frame, whatever its
// kind. An empty history gives 0, which the dump then also uses as its frame number.
uint32_t latestFrame(const std::vector<GSHistoryEntry>& history) { return history.empty() ? 0 : history.back().frame; }

// Both switches have to be satisfied. With both on and latest 120, a draw of frame 120 is shown,
// while a register write of frame 120 and a draw of frame 119 are hidden. The caller passes latest
// in so that it is worked out once per list and not once per entry.
bool gsHistoryShown(const GSHistoryEntry& entry, const GsHistoryFilters& shown, uint32_t latest) {
    if (shown.currentFrameOnly && entry.frame != latest) return false;
    return !shown.drawsOnly || entry.kind == kGsHistoryDraw;
}

GsTabView gatherGsTabView(PS2Runtime* runtime) {
    GsTabView view;
    if (runtime == nullptr) return view;
    for (std::size_t row = 0; row < kPrivilegedIndices.size(); ++row) {
        // The registers are loaded one at a time, so a write in the middle of the loop can leave
        // the rows showing different moments.
        view.privileged[row] = runtime->memory.gsPrivileged.load(kPrivilegedIndices[row]);
    }
    // A runtime without a front end still shows its privileged registers; the draw state and
    // history then keep their defaults.
    if (runtime->gs != nullptr) {
        view.drawState = runtime->gs->snapshotDrawState();
        view.paused = runtime->gs->isHistoryPaused();
        // The draw state, pause flag and history come from three separate calls, so the history
        // can already hold events later than the draw state.
        view.history = runtime->gs->copyHistory();
    }
    return view;
}

// A collapsed node returns before any text is built, and TreePop belongs only to an opened one.
// The label is also the node's ImGui identity, so the two contexts need different labels to open
// and close independently.
void formatGsContext(const char* label, const GSContextRegisters& context) {
    if (!ImGui::TreeNode(label)) return;
    ImGui::Text("FRAME fbp=%u fbw=%u psm=0x%02X fbmsk=0x%08X", context.fbp, context.fbw, context.framePsm,
                context.fbmsk);
    ImGui::Text("ZBUF  zbp=%u psm=0x%02X zmask=%u", context.zbp, context.zPsm, context.zmsk);
    ImGui::Text("SCISSOR x=%u..%u y=%u..%u", context.scax0, context.scax1, context.scay0, context.scay1);
    const GSTex0Fields& tex0 = context.tex0;
    // tw and th are shown as raw exponents, so tw=8 here corresponds to a width of 256 in the
    // dump.
    ImGui::Text("TEX0 tbp0=%u tbw=%u psm=0x%02X tw=%u th=%u tcc=%u tfx=%u cbp=%u cpsm=0x%02X csm=%u csa=%u cld=%u",
                tex0.tbp0, tex0.tbw, tex0.psm, tex0.tw, tex0.th, tex0.tcc, tex0.tfx, tex0.cbp, tex0.cpsm, tex0.csm,
                tex0.csa, tex0.cld);
    ImGui::Text("XYOFFSET ofx=%u ofy=%u", context.ofx, context.ofy);
    const TestFields test = testFields(context.test);
    ImGui::Text("%s: 0x%016llX", "TEST", u64(context.test));
    ImGui::SameLine();
    ImGui::Text("ATE=%llu ATST=%llu AREF=0x%02llX AFAIL=%llu DATE=%llu DATM=%llu ZTE=%llu ZTST=%llu", test.ate,
                test.atst, test.aref, test.afail, test.date, test.datm, test.zte, test.ztst);
    ImGui::Text("%s: 0x%016llX", "ALPHA", u64(context.alpha));
    ImGui::Text("%s: 0x%016llX", "TEX1", u64(context.tex1));
    ImGui::Text("%s: 0x%016llX", "CLAMP", u64(context.clamp));
    ImGui::Text("%s: 0x%016llX", "FBA", u64(context.fba));
    ImGui::TreePop();
}

// The text counterpart of formatGsContext. One-byte values have to pass through number or Hex,
// because a stream would otherwise print them as characters, which could put control codes into
// the file.
void writeGsContext(std::ostream& out, const char* label, const GSContextRegisters& context) {
    const GSTex0Fields& tex0 = context.tex0;
    const TestFields test = testFields(context.test);
    out << label << '\n';
    out << "  FRAME  fbp=" << context.fbp << " fbw=" << context.fbw << " psm=0x" << Hex{context.framePsm}
        << " fbmsk=0x" << Hex{context.fbmsk} << '\n';
    out << "  ZBUF   zbp=" << context.zbp << " psm=0x" << Hex{context.zPsm} << " zmask=" << number(context.zmsk)
        << '\n';
    out << "  SCISSOR x=" << context.scax0 << ".." << context.scax1 << " y=" << context.scay0 << ".."
        << context.scay1 << '\n';
    out << "  TEX0   tbp0=" << tex0.tbp0 << " tbw=" << number(tex0.tbw) << " psm=0x" << Hex{tex0.psm}
        << " size=" << sizeOf(tex0.tw) << "x" << sizeOf(tex0.th) << " tcc=" << number(tex0.tcc)
        << " tfx=" << number(tex0.tfx) << " cbp=" << tex0.cbp << " cpsm=0x" << Hex{tex0.cpsm}
        << " csm=" << number(tex0.csm) << " csa=" << number(tex0.csa) << " cld=" << number(tex0.cld) << '\n';
    out << "  XYOFFSET ofx=" << context.ofx << " ofy=" << context.ofy << '\n';
    out << "  TEST   0x" << Hex16{context.test} << " ATE=" << test.ate << " ATST=" << test.atst << " AREF=0x"
        << Hex{test.aref} << " AFAIL=" << test.afail << " DATE=" << test.date << " DATM=" << test.datm
        << " ZTE=" << test.zte << " ZTST=" << test.ztst << '\n';
    out << "  ALPHA  0x" << Hex16{context.alpha} << '\n';
    out << "  TEX1   0x" << Hex16{context.tex1} << '\n';
    out << "  CLAMP  0x" << Hex16{context.clamp} << '\n';
    out << "  FBA    0x" << Hex16{context.fba} << '\n';
}

// Writes the complete dump to a stream that the caller has opened, without checking it for errors.
// The filters affect just the history section; registers, draw state and both contexts are written
// whatever they say. They are recorded near the top, so a reader can tell whether the list of
// events was cut down.
void writeGsDumpText(std::ostream& out, const std::string& path, const GsTabView& view,
                     const GsHistoryFilters& shown) {
    const uint32_t latest = latestFrame(view.history);
    const GSDrawStateSnapshot& state = view.drawState;
    out << "PS2 Runtime GS debug dump\n";
    out << "path: " << path << '\n';
    out << "latestFrame: " << latest << '\n';
    out << "filters: currentFrameOnly=" << (shown.currentFrameOnly ? 1 : 0)
        << " drawsOnly=" << (shown.drawsOnly ? 1 : 0) << "\n\n";
    out << "[GS private registers]\n";
    for (std::size_t row = 0; row < view.privileged.size(); ++row) {
        // The label already ends in 0x and is padded, so all values start in the same column.
        out << kDumpRegisterLabels[row] << Hex16{view.privileged[row]} << '\n';
    }
    out << '\n';
    const GSPrimAttributes& prim = state.prim;
    out << "[GS draw state]\n";
    out << "PRIM type=" << nameAt(gsPrimitiveNames, prim.type) << " iip=" << number(prim.iip)
        << " tme=" << number(prim.tme) << " fge=" << number(prim.fge) << " abe=" << number(prim.abe)
        << " aa1=" << number(prim.aa1) << " fst=" << number(prim.fst) << " ctxt=" << number(prim.ctxt)
        << " fix=" << number(prim.fix) << '\n';
    out << "TEXA ta0=0x" << Hex{state.texa.ta0} << " aem=" << number(state.texa.aem) << " ta1=0x"
        << Hex{state.texa.ta1} << " TEXCLUT cbw=" << number(state.texclut.cbw) << " cou=" << number(state.texclut.cou)
        << " cov=" << state.texclut.cov << '\n';
    out << "BITBLT sbp=" << state.sbp << " sbw=" << number(state.sbw) << " spsm=0x" << Hex{state.spsm}
        << " dbp=" << state.dbp << " dbw=" << number(state.dbw) << " dpsm=0x" << Hex{state.dpsm} << '\n';
    out << "TRXPOS ss=(" << lane(state.trxpos, 0) << "," << lane(state.trxpos, 1) << ") ds=("
        << lane(state.trxpos, 2) << "," << lane(state.trxpos, 3) << ") dir=" << number(state.dir)
        << " TRXREG=" << state.rrw << "x" << state.rrh << " TRXDIR=" << state.transferDirection
        << " copied=" << state.transferPixelsDone << "/" << state.transferPixels << " at=(" << state.transferX << ","
        << state.transferY << ")\n";
    // The same values as the screen's presentation line. The base pointer is widened to 64 bits
    // before it is multiplied by 8192, and the result is unpadded: 140 gives 0x118000.
    out << "Host presentation has=" << number(state.pictureValid) << " size=" << state.pictureWidth << "x"
        << state.pictureHeight << " displayFbp=" << state.pictureSourceA << " sourceFbp=" << state.pictureSourceB
        << " preferred=" << number(state.pictureFlag) << " lastDisplayBaseBytes=0x"
        << Hex{uint64_t(state.pictureSourceA) * 8192u} << " localToHostPending=" << state.bytesToRead << '\n';
    const GSDisplaySource& source = state.preferredSource;
    out << "Preferred source has=" << number(source.valid) << " frame fbp=" << source.tbp0 << " fbw=" << source.tbw
        << " psm=0x" << Hex{source.psm} << " destFbp=" << source.fbp << "\n\n";
    out << "[GS context state]\n";
    writeGsContext(out, "Context 0", state.contexts[0]);
    writeGsContext(out, "Context 1", state.contexts[1]);
    out << '\n';
    out << "[GS history]\n";
    // These headings and writeHistoryLine have to change together. The word frame occurs twice:
    // first for the frame number, then for the frame buffer settings.
    out << "seq\tframe\ttick\tkind\tprim\tctx\tframe\tzbuf\ttest\talpha\ttex0\txy\tz\ta\tdetail\tpresent\n";
    // Newest first, as in the on-screen table.
    for (auto entry = view.history.rbegin(); entry != view.history.rend(); ++entry) {
        if (gsHistoryShown(*entry, shown, latest)) writeHistoryLine(out, *entry);
    }
}

// The file's frame number comes from the same history copy as the text, so the name and the
// latestFrame line agree. The path is handed back to the lambda because writeDumpFile picks the
// file's number. Capturing by reference relies on the callback running during this call, while
// view and shown still exist.
DumpOutcome writeGsDump(const GsTabView& view, const GsHistoryFilters& shown) {
    return writeDumpFile(
        "gs_history", latestFrame(view.history),
        [&](std::ostream& out, const std::string& path) { writeGsDumpText(out, path, view, shown); },
        "failed to open output file");
}

// The view is not const because clearing the history also empties this copy. frontEnd may be null:
// the controls are still drawn, but clearing then affects the copy alone and the pause box changes
// nothing.
void drawGsTabFrom(GsTabView& view, GSFrontEnd* frontEnd) {
    heading("GS private registers");
    static constexpr const char* registerColumns[] = {"Reg", "Hex64", "Dec", "Split"};
    if (beginTable("gspriv", registerColumns)) {
        for (std::size_t row = 0; row < view.privileged.size(); ++row) {
            const uint64_t value = view.privileged[row];
            ImGui::TableNextRow();
            cellText(gsPrivilegedNames[row]);
            cell("0x%016llX", u64(value));
            cell("%llu", u64(value));
            // The cast keeps the low half and the shift brings down the high one:
            // 0x0000000100000002 shows lo=0x00000002 hi=0x00000001.
            cell("lo=0x%08X hi=0x%08X", uint32_t(value), uint32_t(value >> 32));
        }
        endTable();
    }
    drawDrawState(view.drawState);
    formatGsContext("Context 0", view.drawState.contexts[0]);
    formatGsContext("Context 1", view.drawState.contexts[1]);

    heading("GS history");
    uint32_t latest = latestFrame(view.history);
    ImGui::Text("Ring entries: %zu / 512%s", view.history.size(), view.paused ? " (paused)" : "");
    ImGui::SameLine();
    if (ImGui::Button("Clear GS history")) {
        if (frontEnd != nullptr) frontEnd->clearHistory();
        // Emptying the copy as well makes the table go blank in this frame instead of the next. It
        // has to happen before rows is built, since rows holds pointers into this vector.
        view.history.clear();
        latest = 0;
    }
    ImGui::SameLine();
    // The box edits a local copy that goes to the front end on a click. view.paused keeps its old
    // value, so the "(paused)" text and the note follow when the next view is gathered.
    bool paused = view.paused;
    if (ImGui::Checkbox("Pause capture", &paused) && frontEnd != nullptr) frontEnd->setHistoryPaused(paused);
    ImGui::SameLine();
    if (ImGui::Button("Dump GS TXT")) {
        // The whole dump is written inside this frame, from the view being drawn and the filters
        // as set now.
        const DumpOutcome outcome = writeGsDump(view, filters);
        lastGsDumpPath = outcome.path;
        lastGsDumpError = outcome.error;
    }
    if (view.paused) {
        ImGui::SameLine();
        note("history capture stopped");
    }
    // The switches come before the row list, so a click changes the table in the same frame.
    ImGui::Checkbox("Current frame only", &filters.currentFrameOnly);
    ImGui::SameLine();
    ImGui::Checkbox("Draws only", &filters.drawsOnly);
    if (!lastGsDumpPath.empty()) note("Last dump copied to clipboard: %s", lastGsDumpPath.c_str());
    if (!lastGsDumpError.empty()) failure("Dump failed: %s", lastGsDumpError.c_str());

    // Filtering comes first because the clipper needs the final row count and an index for every
    // visible row. Pointers avoid copying entries; they hold as long as view.history does not
    // change, and nothing below alters it.
    std::vector<const GSHistoryEntry*> rows;
    rows.reserve(view.history.size());
    for (auto entry = view.history.rbegin(); entry != view.history.rend(); ++entry) {
        if (gsHistoryShown(*entry, filters, latest)) rows.push_back(&*entry);
    }
    static constexpr const char* historyColumns[] = {"Seq", "Frame", "Tick", "Kind", "Prim", "Ctx",
                                                     "FBP/PSM", "ZBP/PSM", "TEST", "ALPHA", "TEX0", "XY",
                                                     "Z", "A", "GIF/REG/XFER", "Present"};
    if (!beginTable("gs_history", historyColumns, 260.0f, ImGuiTableFlags_ScrollX)) return;
    // Formats just the rows scrolled into view, so a long history costs little per frame. This
    // relies on the rows having equal height.
    ImGuiListClipper clipper;
    clipper.Begin(int(rows.size()));
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) drawHistoryRow(*rows[std::size_t(row)]);
    }
    endTable();
}

// The view is gathered anew on each call. The front end is passed beside it because clearing and
// pausing act on the live object, not on the copy; without a runtime the tab draws empty values.
void drawGsTab(PS2Runtime* runtime) {
    GsTabView view = gatherGsTabView(runtime);
    drawGsTabFrom(view, runtime != nullptr ? runtime->gs : nullptr);
}

}  // namespace EnginePanel

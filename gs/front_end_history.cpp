// The front end's history of tags, register writes, draws, transfers and
// presents (a ring of the last 512), the engine panel's draw-state snapshot,
// and the drawing statistics per frame buffer that VEK_GSDISEGNI turns on.
// The ring starts paused: nothing is recorded until the panel starts it.

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

#include "gs/front_end.h"

namespace {

// The registers whose writes enter the history.
bool isRecordedRegister(uint8_t reg) {
    // The default case relies on the GS register addresses from FRAME_1 to TRXDIR being
    // contiguous; the range covers the frame, Z buffer and transfer setup registers. Vertex and
    // colour writes stay out, which would otherwise flood the 512 slots.
    switch (reg) {
    case kGsRegPrim:
    case kGsRegTex0_1:
    case kGsRegTex0_2:
    case kGsRegTex2_1:
    case kGsRegTex2_2:
    case kGsRegXyoffset1:
    case kGsRegXyoffset2:
    case kGsRegTexclut:
    case kGsRegTexa:
    case kGsRegScissor1:
    case kGsRegScissor2:
    case kGsRegAlpha1:
    case kGsRegAlpha2:
    case kGsRegTest1:
    case kGsRegTest2: return true;
    default: return reg >= kGsRegFrame1 && reg <= kGsRegTrxdir;
    }
}

// Packs four 16-bit values with the first in the lowest bits. The reset scissor 0, 639, 0, 447
// becomes 0x01BF0000027F0000.
uint64_t lanes(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    return uint64_t(a) | (uint64_t(b) << 16) | (uint64_t(c) << 32) | (uint64_t(d) << 48);
}

// The transfer registers as the history entry and the draw-state snapshot
// both carry them.
template <typename Record>
void copyTransferSetup(Record& record, const GSTransferSetup& transfer) {
    // A template because the two record types are unrelated but share these field names; a field
    // renamed in one must be renamed in the other.
    record.sbp = transfer.sbp;
    record.sbw = transfer.sbw;
    record.spsm = transfer.spsm;
    record.dbp = transfer.dbp;
    record.dbw = transfer.dbw;
    record.dpsm = transfer.dpsm;
    record.trxpos = lanes(transfer.ssax, transfer.ssay, transfer.dsax, transfer.dsay);
    record.dir = transfer.dir;
    record.rrw = transfer.rrw;
    record.rrh = transfer.rrh;
}

// The process-wide drawing statistics, keyed by FBP << 8 | frame PSM.
struct DrawStatisticsMap {
    // Has its own mutex because all front ends share the map, so no single main lock would cover
    // it. Records are never erased, and the key order makes the printout run by FBP, then by PSM.
    std::mutex mutex;
    std::map<uint32_t, GSDrawStatistics> records;
};

DrawStatisticsMap& drawStatistics() {
    static DrawStatisticsMap map;
    return map;
}

}  // namespace

// Lets a caller skip building an entry that would be dropped.
bool GSFrontEnd::historyRecords(uint8_t reg) const { return !historyPaused_ && isRecordedRegister(reg); }

// Reads registers and renderer state, so the main lock must be held. The context is the one the
// primitive in force selects, not the one a register write addressed: a TEX0_2 write while ctxt is
// 0 still yields an entry with the first context's fields.
GSHistoryEntry GSFrontEnd::historyEntry(uint8_t kind) const {
    GSHistoryEntry entry;
    entry.kind = kind;
    entry.prim = shared_.inForce;
    const GSContextRegisters& context = contexts_[shared_.inForce.ctxt & 1];
    entry.fbp = context.fbp;
    entry.fbw = context.fbw;
    entry.framePsm = context.framePsm;
    entry.fbmsk = context.fbmsk;
    entry.zbp = context.zbp;
    entry.zPsm = context.zPsm;
    entry.zmsk = context.zmsk;
    const GSTex0Fields& tex0 = context.tex0;
    entry.tbp0 = tex0.tbp0;
    entry.tbw = tex0.tbw;
    entry.texturePsm = tex0.psm;
    entry.tw = tex0.tw;
    entry.th = tex0.th;
    entry.tcc = tex0.tcc;
    entry.tfx = tex0.tfx;
    entry.cbp = tex0.cbp;
    entry.cpsm = tex0.cpsm;
    entry.csm = tex0.csm;
    entry.csa = tex0.csa;
    entry.cld = tex0.cld;
    entry.scissor = lanes(context.scax0, context.scax1, context.scay0, context.scay1);
    entry.test = context.test;
    entry.alpha = context.alpha;
    copyTransferSetup(entry, shared_.transfer);
    // Without a renderer, the two transfer status fields keep the entry's initial values.
    if (backend_) {
        const GSTransferStatus status = backend_->transferStatus();
        entry.transferDirection = status.direction;
        entry.transferPixels = status.pixelsTotal;
    }
    return entry;
}

void GSFrontEnd::pushHistory(GSHistoryEntry& entry) {
    if (historyPaused_) return;
    // Unless both pointers are bound, every entry gets vsync 0 and the frame number never
    // advances.
    const uint64_t vsync = privileged_ != nullptr && vsyncCount_ != nullptr ? vsyncCount_->load() : 0;
    // The first entry only sets the baseline. After that the frame number rises by one whenever
    // the vsync count differs from the previous entry's, however far it moved: entries at vsync
    // 100, 100 and 105 get frames 0, 0 and 1.
    if (!historySawVsync_) {
        historySawVsync_ = true;
        historyLastVsync_ = vsync;
    } else if (vsync != historyLastVsync_) {
        ++historyFrame_;
        historyLastVsync_ = vsync;
    }
    // Numbers keep rising when old slots are overwritten, so they reveal the loss: after 600
    // entries the oldest one kept has number 89.
    entry.sequence = historySequence_++;
    entry.vsync = vsync;
    entry.frame = historyFrame_;
    history_[historyNext_] = entry;
    // The mask wraps slot 511 to 0 and works only while kHistorySlots is a power of two.
    historyNext_ = (historyNext_ + 1) & (kHistorySlots - 1);
    historyCount_ = std::min(historyCount_ + 1, kHistorySlots);
}

void GSFrontEnd::recordGifTag(uint32_t size, uint32_t nloop, uint8_t flg, uint8_t nreg) {
    if (historyPaused_) return;
    GSHistoryEntry entry = historyEntry(kGsHistoryGifTag);
    entry.packetSize = size;
    entry.nloop = nloop;
    entry.flg = flg;
    entry.nreg = std::min<uint8_t>(nreg, 16);
    pushHistory(entry);
}

// Takes the bounds from the vertex queue itself, starting at slot 0, so it must run before the
// queue is shifted or refilled. The entry stores the full vertexCount, while the bounds cover at
// most the six slots.
void GSFrontEnd::recordDraw(uint32_t vertexCount) {
    if (historyPaused_ || vertexCount < 1) return;
    GSHistoryEntry entry = historyEntry(kGsHistoryDraw);
    const uint32_t count = std::min(vertexCount, kVertexSlots);
    entry.vertexCount = vertexCount;
    // Seeding from vertex 0 avoids artificial start values; a single vertex gives equal minimum
    // and maximum.
    entry.xMin = entry.xMax = vertices_[0].x;
    entry.yMin = entry.yMax = vertices_[0].y;
    entry.zMin = entry.zMax = vertices_[0].z;
    entry.alphaMin = entry.alphaMax = vertices_[0].a;
    for (uint32_t i = 1; i < count; ++i) {
        const GSVertex& vertex = vertices_[i];
        entry.xMin = std::min(entry.xMin, vertex.x);
        entry.xMax = std::max(entry.xMax, vertex.x);
        entry.yMin = std::min(entry.yMin, vertex.y);
        entry.yMax = std::max(entry.yMax, vertex.y);
        entry.zMin = std::min(entry.zMin, vertex.z);
        entry.zMax = std::max(entry.zMax, vertex.z);
        entry.alphaMin = std::min(entry.alphaMin, vertex.a);
        entry.alphaMax = std::max(entry.alphaMax, vertex.a);
    }
    pushHistory(entry);
}

// Adds no fields of its own: historyEntry already copies the transfer registers and status, so the
// entry describes whatever transfer is set up at the moment of the call.
void GSFrontEnd::recordTransfer() {
    if (historyPaused_) return;
    GSHistoryEntry entry = historyEntry(kGsHistoryTransfer);
    pushHistory(entry);
}

// Although the values come from a capture, historyEntry and the ring still need the main lock,
// which captures themselves run without.
void GSFrontEnd::recordPresent(uint32_t sourceA, uint32_t sourceB, uint32_t width, uint32_t height, uint8_t flag) {
    if (historyPaused_) return;
    GSHistoryEntry entry = historyEntry(kGsHistoryPresent);
    entry.sourceA = sourceA;
    entry.sourceB = sourceB;
    entry.width = width;
    entry.height = height;
    entry.flag = flag;
    pushHistory(entry);
}

// Old entries stay in the slots but a count of 0 hides them. Clearing historySawVsync_ makes the
// next entry a new baseline, so its frame is 0 again.
void GSFrontEnd::clearHistoryLocked() {
    historyNext_ = 0;
    historyCount_ = 0;
    historySequence_ = 1;
    historyFrame_ = 0;
    historySawVsync_ = false;
    historyLastVsync_ = 0;
}

// --- engine panel ----------------------------------------------------------------

std::vector<GSHistoryEntry> GSFrontEnd::copyHistory() const {
    std::lock_guard<std::recursive_mutex> lock(mainLock_);
    std::vector<GSHistoryEntry> entries;
    entries.reserve(historyCount_);
    for (uint32_t i = 0; i < historyCount_; ++i) {
        // The unsigned subtraction may wrap below zero, and the mask brings it back into the ring.
        // With a full ring and historyNext_ 3, i = 0 gives (3 - 512) & 511 = 3, the slot to be
        // overwritten next and thus the oldest.
        entries.push_back(history_[(historyNext_ - historyCount_ + i) & (kHistorySlots - 1)]);
    }
    return entries;
}

void GSFrontEnd::clearHistory() {
    std::lock_guard<std::recursive_mutex> lock(mainLock_);
    clearHistoryLocked();
}

bool GSFrontEnd::isHistoryPaused() const {
    std::lock_guard<std::recursive_mutex> lock(mainLock_);
    return historyPaused_;
}

// Keeps the entries and counters, so recording resumes in the same sequence. Vsyncs that passed
// during the pause add at most one to the frame number.
void GSFrontEnd::setHistoryPaused(bool paused) {
    std::lock_guard<std::recursive_mutex> lock(mainLock_);
    historyPaused_ = paused;
}

// Holds the main lock throughout, so registers, transfer status and picture data are not torn by
// register writes in between.
GSDrawStateSnapshot GSFrontEnd::snapshotDrawState() const {
    std::lock_guard<std::recursive_mutex> lock(mainLock_);
    GSDrawStateSnapshot snapshot;
    snapshot.contexts[0] = contexts_[0];
    snapshot.contexts[1] = contexts_[1];
    snapshot.prim = shared_.inForce;
    snapshot.texa = shared_.texa;
    snapshot.texclut = shared_.texclut;
    snapshot.scanmsk = shared_.scanmsk;
    snapshot.dimx = shared_.dimx;
    snapshot.dthe = shared_.dthe;
    snapshot.colclamp = shared_.colclamp;
    copyTransferSetup(snapshot, shared_.transfer);
    if (backend_) {
        const GSTransferStatus status = backend_->transferStatus();
        snapshot.transferDirection = status.direction;
        snapshot.transferX = status.destinationX;
        snapshot.transferY = status.destinationY;
        snapshot.transferPixels = status.pixelsTotal;
        snapshot.transferPixelsDone = status.pixelsDone;
        snapshot.bytesToRead = status.bytesToRead;
    }
    snapshot.preferredSource = preferredSource_;
    // Taken inside the main lock, the only nesting allowed. Only the picture's description is
    // copied, not its pixels.
    std::lock_guard<std::mutex> pictureLock(pictureLock_);
    snapshot.pictureWidth = picture_.width;
    snapshot.pictureHeight = picture_.height;
    snapshot.pictureSourceA = picture_.displayFbp;
    snapshot.pictureSourceB = picture_.shownFbp;
    snapshot.pictureFlag = picture_.flag;
    snapshot.pictureValid = picture_.valid;
    return snapshot;
}

// --- drawing statistics ----------------------------------------------------------------

void GSFrontEnd::countDraw(const GSPrimitive& primitive) {
    const GSContextRegisters& context = primitive.context;
    // FBP 0x8C with PSM 1 gives key 0x8C01, which printStatistics splits again with >> 8 and &
    // 0xFF. This needs the PSM to fit in 8 bits.
    const uint32_t key = (context.fbp << 8) | context.framePsm;
    const uint32_t count = std::min<uint32_t>(primitive.vertexCount, 3);
    // Guards the index count - 1 below, which would wrap for a primitive without vertices.
    if (count == 0) return;
    const GSVertex& first = primitive.vertices[0];
    const GSVertex& last = primitive.vertices[count - 1];
    // The offset is fixed point with 4 fraction bits, so the shift leaves whole pixels. Position
    // 2048.5 with offset 0x7000 gives 2048 - 1792 = 256 within the frame buffer.
    const auto pixel = [](float position, uint16_t offset) {
        return int32_t(std::trunc(position)) - int32_t(offset >> 4);
    };

    DrawStatisticsMap& map = drawStatistics();
    std::lock_guard<std::mutex> lock(map.mutex);
    // The lookup creates the record at the first draw into this buffer and format. Only count
    // accumulates; the other fields are overwritten, so they describe the latest primitive.
    GSDrawStatistics& record = map.records[key];
    ++record.count;
    const GSPrimAttributes& prim = primitive.prim;
    // Uses the bit positions of the GS PRIM register, with only type, TME, ABE and CTXT filled in.
    // A textured, blended sprite (type 6) in context 1 gives 0x56.
    record.code = uint32_t(prim.type) | (uint32_t(prim.tme) << 4) | (uint32_t(prim.abe) << 6) |
                  (uint32_t(prim.ctxt) << 9);
    record.firstX = pixel(first.x, context.ofx);
    record.firstY = pixel(first.y, context.ofy);
    record.lastX = pixel(last.x, context.ofx);
    record.lastY = pixel(last.y, context.ofy);
    // Red is the lowest byte, so the printed hex reads alpha, blue, green, red: pure red with
    // alpha 0x80 appears as 800000ff.
    record.rgba = uint32_t(last.r) | (uint32_t(last.g) << 8) | (uint32_t(last.b) << 16) | (uint32_t(last.a) << 24);
    record.tbp0 = context.tex0.tbp0;
    record.texturePsm = context.tex0.psm;
    record.tbw = context.tex0.tbw;
    record.tcc = context.tex0.tcc;
    record.tfx = context.tex0.tfx;
    record.u = last.u;
    record.v = last.v;
    record.s = last.s;
    record.t = last.t;
    record.alpha = context.alpha;
    record.test = context.test;
    record.fbmsk = context.fbmsk;
    record.zbp = context.zbp;
    record.scissor[0] = context.scax0;
    record.scissor[1] = context.scax1;
    record.scissor[2] = context.scay0;
    record.scissor[3] = context.scay1;
}

void GSFrontEnd::printStatistics() {
    // The casts match %llu, since uint64_t is unsigned long on some platforms.
    std::printf("[vek] GS: tag GIF %llu, trasferimenti immagine %llu\n", (unsigned long long)gifTagCount(),
                (unsigned long long)imageTagCount());
    DrawStatisticsMap& map = drawStatistics();
    // Held through the whole printout, so a countDraw on another thread waits until the last line
    // is written.
    std::lock_guard<std::mutex> lock(map.mutex);
    for (const auto& [key, r] : map.records) {
        std::printf(
            "[vek] GS disegni fbp=0x%x psm=0x%x: %llu, ultimo prim=0x%x (%d,%d)-(%d,%d) rgba=%08x tbp=0x%x tbw=%u "
            "tpsm=0x%x tcc=%u tfx=%u uv=%u,%u st=%g,%g alpha=0x%llx test=0x%llx fbmsk=0x%x zbp=0x%x sc=%u,%u,%u,%u\n",
            key >> 8, key & 0xFF, (unsigned long long)r.count, r.code, r.firstX, r.firstY, r.lastX, r.lastY, r.rgba,
            r.tbp0, r.tbw, r.texturePsm, r.tcc, r.tfx, r.u, r.v, double(r.s), double(r.t),
            (unsigned long long)r.alpha, (unsigned long long)r.test, r.fbmsk, r.zbp, r.scissor[0], r.scissor[1],
            r.scissor[2], r.scissor[3]);
    }
}

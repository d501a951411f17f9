// GSBande's operations on the producer's thread: what each queues, what
// drains first, and when the open segment must close so that drawing its
// bands in parallel gives the pixels of drawing everything in order.

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "renderer/bande.h"
#include "renderer/bande_wait.h"
#include "renderer/draw_state_log.h"
#include "renderer/primitive_dump.h"
#include "renderer/counters.h"

namespace {

// Turns the producer's GS calls into work for the workers. Draws collect in an open segment while
// page sets and per-page stamps record what it reads and writes; a draw that conflicts with them
// closes the segment and joins the next. Lines, fills, single pixels and transfers other than
// host-to-local travel as a segment's closing command, run after its bands, while CLUT loads and
// uploads run ahead of the bands. Calls that return data drain the queue, then ask the serial
// backend. The sets and stamps are used without a lock, so these calls must come from one thread.
bool isLine(uint8_t type) { return type == 1 || type == 2; }

bool usesClut(uint32_t psm) {
    return psm == kPSMT8 || psm == kPSMT4 || psm == kPSMT8H || psm == kPSMT4HL || psm == kPSMT4HH;
}

// The draw-state log of VEK_GSDUMP, while it runs.
GSDrawStateLog* drawStateLog() {
    if (!GSDrawStateLog::wanted()) return nullptr;
    GSDrawStateLog& log = GSDrawStateLog::instance();
    return log.isOn() ? &log : nullptr;
}

// The cld field is not compared: it steers loadClut, and registers that differ in it alone count
// as equal here.
bool sameTex0(const GSTex0Fields& a, const GSTex0Fields& b) {
    return a.tbp0 == b.tbp0 && a.tbw == b.tbw && a.psm == b.psm && a.tw == b.tw && a.th == b.th && a.tcc == b.tcc &&
           a.tfx == b.tfx && a.cbp == b.cbp && a.cpsm == b.cpsm && a.csm == b.csm && a.csa == b.csa;
}

}  // namespace

GSBande::GSBande() : GSBande(std::make_unique<GSBandeEngine>()) {}

GSBande::GSBande(std::unique_ptr<GSBandeEngine> engine) : engine_(std::move(engine)) {}

GSBande::~GSBande() = default;

// Read once, at the first call, so a later change of the variable has no effect; an empty value
// still counts as set.
bool GSBande::everyTexturedPrimitiveAlone() {
    static const bool alone = std::getenv("VEK_GSTUTTOSOLO") != nullptr;
    return alone;
}

// Compares with the last context stored, not with older ones: states A, B, A store three contexts.
// Vertices are left out, since each queued primitive carries its own. A state field that drawing
// depends on must be listed here, or a primitive that changes it alone would be drawn with the
// stored context's old value.
bool GSBande::sameDrawContext(const GSPrimitive& p) const {
    const GSBandeEngine& e = *engine_;
    if (!e.contextCacheValid_) return false;
    const GSPrimitive& q = e.contextCache_;
    const GSContextRegisters &a = p.context, &b = q.context;
    return a.fbp == b.fbp && a.fbw == b.fbw && a.framePsm == b.framePsm && a.fbmsk == b.fbmsk && a.scax0 == b.scax0 &&
           a.scax1 == b.scax1 && a.scay0 == b.scay0 && a.scay1 == b.scay1 && sameTex0(a.tex0, b.tex0) &&
           a.ofx == b.ofx && a.ofy == b.ofy && a.zbp == b.zbp && a.zPsm == b.zPsm && a.zmsk == b.zmsk &&
           a.tex1 == b.tex1 && a.clamp == b.clamp && a.alpha == b.alpha && a.test == b.test && a.fba == b.fba &&
           p.prim.type == q.prim.type && p.prim.iip == q.prim.iip && p.prim.tme == q.prim.tme &&
           p.prim.fge == q.prim.fge && p.prim.abe == q.prim.abe && p.prim.fst == q.prim.fst &&
           p.prim.ctxt == q.prim.ctxt && p.texa.ta0 == q.texa.ta0 && p.texa.aem == q.texa.aem &&
           p.texa.ta1 == q.texa.ta1 && p.pabe == q.pabe && p.fogR == q.fogR && p.fogG == q.fogG &&
           p.fogB == q.fogB && p.textureWidth == q.textureWidth && p.textureHeight == q.textureHeight &&
           p.linearFilter == q.linearFilter && p.dthe == q.dthe && p.colclamp == q.colclamp;
}

// Tells whether the open segment already touched one of these pages, in the same bits, under
// another layout. A stamp counts when it equals the open segment's number plus one, so stamps of
// earlier segments drop out without the tables being cleared.
bool GSBande::checkPageHazard(uint32_t base, uint32_t width, uint32_t psm, const GSPrimitiveFootprint& f,
                              uint32_t writeMask) const {
    const GSBandeEngine& e = *engine_;
    const uint32_t open = e.openSegment_ + 1;
    const GSPageSize size = gsPageSize(psm);
    const bool high = (writeMask & 0xFF000000u) != 0, low = (writeMask & 0x00FFFFFFu) != 0;
    bool hazard = false;
    // The buffer width counts units of 64 pixels: a width of 10 gives 10 pages per row for pages
    // 64 pixels wide and 5 for pages 128 wide.
    gsVisitBoxPages(base, width * 64 / size.width, size.width, size.height, f.x0, f.y0, f.x1, f.y1, false,
                    [&](uint32_t page, uint32_t row) {
                        // The tag holds the row as well as the format, because bands are 8 buffer
                        // rows. A page 32 rows high that is the first page row of one buffer and
                        // the second of another falls in bands 0-3 of the first but 4-7 of the
                        // second, and two workers could draw it at once.
                        const uint32_t tag = GSBandeFootprint::layoutTag(psm, row);
                        if (high && e.lastWriterHigh_[page] == open && e.layoutHigh_[page] != tag) hazard = true;
                        if (low && e.lastWriterLow_[page] == open && e.layoutLow_[page] != tag) hazard = true;
                    });
    return hazard;
}

// Stamps the pages for later calls of checkPageHazard. One tag per page and bit group is enough,
// as a conflicting tag closes the segment before this runs and frameMeetsDepth has sent away
// primitives whose own buffers disagree.
void GSBande::markDirtyPages(const GSPrimitive& primitive, const GSPrimitiveFootprint& f) {
    GSBandeEngine& e = *engine_;
    const uint32_t open = e.openSegment_ + 1;
    const GSContextRegisters& c = primitive.context;
    // Zero counts as one, as in drawPrimitive; with different widths the check and the marking
    // would visit different pages.
    const uint32_t width = c.fbw ? c.fbw : 1;
    auto mark = [&](uint32_t base, uint32_t psm, uint32_t mask) {
        const GSPageSize size = gsPageSize(psm);
        const bool high = (mask & 0xFF000000u) != 0, low = (mask & 0x00FFFFFFu) != 0;
        gsVisitBoxPages(base, width * 64 / size.width, size.width, size.height, f.x0, f.y0, f.x1, f.y1, false,
                        [&](uint32_t page, uint32_t row) {
                            const uint32_t tag = GSBandeFootprint::layoutTag(psm, row);
                            if (high) {
                                e.lastWriterHigh_[page] = open;
                                e.layoutHigh_[page] = tag;
                            }
                            if (low) {
                                e.lastWriterLow_[page] = open;
                                e.layoutLow_[page] = tag;
                            }
                        });
    };
    if (f.frameWriteMask != 0) mark(c.fbp, c.framePsm, f.frameWriteMask);
    if (f.depthWriteMask != 0) mark(c.zbp, c.zPsm, f.depthWriteMask);
    // Depth that is only tested is stamped like a write, so that a later write in another layout
    // is held back until the test has been done.
    if (f.depthReadMask != 0) mark(c.zbp, c.zPsm, f.depthReadMask);
}

// Sorts a primitive into one of three paths: whole by the reference rasterizer, alone as a closing
// command, or into the bands of the open segment. For the last, every close must come before the
// marking and the queuing, so that the primitive is recorded in the segment it is drawn in.
void GSBande::drawPrimitive(const GSPrimitive& primitive) {
    if (primitive.vertexCount == 0) return;
    if (GSPrimitiveDump::isOn()) GSPrimitiveDump::writeLinePlain(primitive);
    gsPrimitivesAccepted.fetch_add(1, std::memory_order_relaxed);
    GSBandeEngine& e = *engine_;

    // Lines are drawn whole by the reference rasterizer, in their place.
    if (isLine(primitive.prim.type)) {
        GSBandeCommand& command = e.openClosingRecord();
        command.primitive = primitive;
        // A flush still owed to the serial side travels with the command, and both marks are then
        // cleared so that it is not done twice.
        command.flag = e.textureFlushPending_ || e.pageCacheFlushOwed_;
        e.textureFlushPending_ = false;
        e.pageCacheFlushOwed_ = false;
        e.closeSegment(kGSBandeWholePrimitive, &command);
        return;
    }

    // Consecutive primitives with the same state share one stored context, which the workers then
    // need to copy only once for a run of them.
    if (!sameDrawContext(primitive)) {
        e.storeDrawContext(primitive);
        e.contextCache_ = primitive;
        e.contextCacheValid_ = true;
    }

    GSPrimitiveFootprint f;
    GSBandeFootprint::computeFootprint(primitive, f);
    // Nothing to draw: no segment closes, and a pending texture flush stays pending for the next
    // primitive.
    if (f.empty) return;

    // Frame and depth buffer sharing pages in two layouts: one row's pixels
    // land in another row's bands, so even the primitive's own bands would
    // race. It is drawn whole, on one worker, after the open segment.
    if (GSBandeFootprint::frameMeetsDepth(primitive, f)) {
        GSBandeCommand& command = e.openClosingRecord();
        command.primitive = primitive;
        command.flag = 1;
        e.textureFlushPending_ = false;
        e.pageCacheFlushOwed_ = false;
        e.closeSegment(kGSBandePrimitiveAlone, &command);
        return;
    }

    uint8_t snapshot = 0;
    char letter = 'B';
    if (primitive.prim.tme) {
        if (everyTexturedPrimitiveAlone()) {
            GSBandeCommand& command = e.openClosingRecord();
            command.primitive = primitive;
            command.flag = e.textureFlushPending_ || e.pageCacheFlushOwed_ || !e.snapshotValid_;
            e.textureFlushPending_ = false;
            e.pageCacheFlushOwed_ = false;
            e.snapshotValid_ = true;
            e.closeSegment(kGSBandePrimitiveAlone, &command);
            return;
        }
        // Compared by bit group, so a primitive that writes bits 0-23 of a page while reading
        // texels from bits 24-31 of it is not feedback.
        const bool feedback = f.a.intersects(f.c) || f.b.intersects(f.d);
        if (!feedback || f.inPlace) {
            // A texture read from live VRAM ends the snapshot's validity, and the next feedback
            // primitive starts its page set afresh.
            e.snapshotValid_ = false;
            // A texture read of pages drawn in the open segment.
            if (f.c.intersects(e.m0_) || f.d.intersects(e.m1_)) e.closeSegment(kGSBandeCloseOnly, nullptr);
        } else {
            // Reads what it writes: texels from the snapshot, which holds the
            // pages as they were before this primitive.
            if (e.textureFlushPending_ || !e.snapshotValid_) e.snapshotPages_.clear();
            // The serial commands' page cache still owes this flush.
            if (e.textureFlushPending_) e.pageCacheFlushOwed_ = true;
            e.textureFlushPending_ = false;
            e.snapshotValid_ = true;
            // Pages already held keep their earlier contents and are not copied again: with 10-12
            // held and 11-14 needed, only 13 and 14 are missing.
            const GSPageMask missing = f.e.minus(e.snapshotPages_);
            e.snapshotPages_ |= f.e;
            if (missing.any()) {
                // As a closing command the copy runs after the bands queued so far and before this
                // primitive, which goes into the next segment.
                GSBandeCommand& command = e.openClosingRecord();
                command.pages = missing;
                e.closeSegment(kGSBandeSnapshotCopy, &command);
            }
            snapshot = 1;
            letter = missing.any() ? 'F' : 'S';
        }
    }

    // A write over pages that an earlier primitive of the segment reads as texture.
    if (f.a.intersects(e.m2_) || f.b.intersects(e.m3_)) e.closeSegment(kGSBandeCloseOnly, nullptr);
    const GSContextRegisters& c = primitive.context;
    const uint32_t width = c.fbw ? c.fbw : 1;
    // A full segment closes first and this primitive opens the next one. The layout checks are
    // then skipped, as nothing has been stamped for the new segment.
    if (e.openPrimitives_ > GSBandeEngine::kMaxSegmentPrimitives - 1) {
        e.closeSegment(kGSBandeCloseOnly, nullptr);
    } else if ((f.frameWriteMask != 0 && checkPageHazard(c.fbp, width, c.framePsm, f, f.frameWriteMask)) ||
               (f.depthWriteMask != 0 && checkPageHazard(c.zbp, width, c.zPsm, f, f.depthWriteMask)) ||
               (f.depthReadMask != 0 && checkPageHazard(c.zbp, width, c.zPsm, f, f.depthReadMask))) {
        e.closeSegment(kGSBandeCloseOnly, nullptr);
    }
    // Must follow the closes above: the stamps take the number of the segment open at this moment.
    markDirtyPages(primitive, f);
    e.m0_ |= f.a;
    e.m1_ |= f.b;
    // Texels taken from the snapshot put no claim on the VRAM pages, so later primitives may write
    // them without closing the segment.
    if (!snapshot) {
        e.m2_ |= f.c;
        e.m3_ |= f.d;
    }
    if (GSDrawStateLog* log = drawStateLog()) log->logDrawState(primitive, letter);
    e.enqueuePrimitive(primitive, snapshot);
}

// Decides on the producer's side whether a load happens, with its own copies of the two remembered
// base pointers. With cld 4 and a cbp equal to bandCbp0_ nothing is queued; with another cbp the
// pointer is updated and the load goes ahead.
void GSBande::loadClut(const GSTex0Fields& tex0, const GSTexClut& texclut) {
    if (!usesClut(tex0.psm)) return;
    GSBandeEngine& e = *engine_;
    switch (tex0.cld & 7) {
        case 1: break;
        case 2: e.bandCbp0_ = tex0.cbp; break;
        case 3: e.bandCbp1_ = tex0.cbp; break;
        case 4:
            if (tex0.cbp == e.bandCbp0_) return;
            e.bandCbp0_ = tex0.cbp;
            break;
        case 5:
            if (tex0.cbp == e.bandCbp1_) return;
            e.bandCbp1_ = tex0.cbp;
            break;
        default: return;  // 0, 6 and 7 keep the CLUT
    }
    // The load reads VRAM before the segment's bands: pages the segment drew
    // must be drawn first.
    const GSPageMask pages = GSBandeFootprint::clutPages(tex0, texclut);
    // The CLUT pages are not split by bits, so they are tested against both write sets.
    if (pages.intersects(e.m0_) || pages.intersects(e.m1_)) e.closeSegment(kGSBandeCloseOnly, nullptr);
    if (GSDrawStateLog* log = drawStateLog()) log->logClut(tex0.cbp, tex0.cld);
    // Primitives already in the segment keep their colours although the load runs before them,
    // because prepareSegment writes each load to a new slot of the CLUT ring.
    e.enqueueClutLoad(tex0, texclut);
    e.snapshotValid_ = false;
}

// An upload is queued ahead of the segment's bands; other directions close the segment, so that
// they see everything drawn before them. The direction is remembered, since writeTransferData has
// to send its bytes the same way.
void GSBande::beginTransfer(const GSTransferSetup& setup) {
    GSBandeEngine& e = *engine_;
    if (GSDrawStateLog* log = drawStateLog()) log->logTransfer(setup.dbp, setup.dpsm, setup.rrw, setup.rrh);
    e.hostToLocalActive_ = setup.xdir == kGSTransferHostToLocal;
    if (!e.hostToLocalActive_) {
        GSBandeCommand& command = e.openClosingRecord();
        command.setup = setup;
        e.closeSegment(kGSBandeTransferSetup, &command);
        return;
    }
    e.transferPages_ = GSBandeFootprint::transferPages(setup);
    e.enqueuePreCommand(kGSBandeTransferSetup).command.setup = setup;
}

void GSBande::writeTransferData(const uint8_t* bytes, uint32_t count) {
    if (bytes == nullptr || count == 0) return;
    GSBandeEngine& e = *engine_;
    if (e.hostToLocalActive_) {
        // The bytes are copied into the command, so the caller may reuse its buffer on return.
        e.enqueuePreCommand(kGSBandeImageData).command.imageData.assign(bytes, bytes + count);
        return;
    }
    GSBandeCommand& command = e.openClosingRecord();
    command.imageData.assign(bytes, bytes + count);
    e.closeSegment(kGSBandeImageData, &command);
}

// Only leaves a mark, so several flushes in a row cost no more than one; a later line or textured
// primitive acts on it.
void GSBande::textureFlush() {
    engine_->textureFlushPending_ = true;
    if (GSDrawStateLog* log = drawStateLog()) log->logTextureFlush();
}

void GSBande::endFrame() {
    GSBandeEngine& e = *engine_;
    if (!e.running()) return;
    GSPrimitiveDump::onFrameEnd();
    if (GSDrawStateLog::wanted()) GSDrawStateLog::instance().onVsync();
    e.closeSegment(kGSBandeVsyncSnapshot, nullptr);
    ++e.vsyncsQueued_;
    // The producer may run two vsyncs ahead. With 7 queued and 4 done the difference is 3, and it
    // waits until the fifth is done.
    auto queued = [&] { return e.vsyncsQueued_ - e.vsyncsDone_.load(std::memory_order_acquire); };
    if (queued() <= 2) return;
    const auto start = std::chrono::steady_clock::now();
    e.producerWaiting_.store(1, std::memory_order_release);
    {
        // The timed wait bounds the delay if the worker looked at producerWaiting_ just before it
        // was set and sent no notification.
        std::unique_lock<std::mutex> lock(e.frameWaitMutex_);
        while (queued() > 2) e.frameWait_.wait_for(lock, std::chrono::milliseconds(2));
    }
    e.producerWaiting_.store(0, std::memory_order_release);
    gsRendererCounters.frameWaitMicros.fetch_add(gsBandeMicrosSince(start), std::memory_order_relaxed);
}

// The returned 1 is given at queuing time and says nothing of the pixels filled.
uint32_t GSBande::fillRect(const GSContextRegisters& block, uint32_t colour) {
    GSBandeCommand& command = engine_->openClosingRecord();
    command.block = block;
    command.colour = colour;
    engine_->closeSegment(kGSBandeFill, &command);
    return 1;
}

// Each call closes a segment, so a run of single pixels costs one segment apiece.
void GSBande::writePixel(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value) {
    GSBandeCommand& command = engine_->openClosingRecord();
    command.psm = psm;
    command.bp = bp;
    command.bw = bw;
    command.x = x;
    command.y = y;
    command.value = value;
    engine_->closeSegment(kGSBandePixelWrite, &command);
}

void GSBande::attachVram(uint8_t* vram, uint32_t length) {
    GSBandeEngine& e = *engine_;
    // The workers use the VRAM pointer while they draw, so it may change only once the queue is
    // empty.
    e.drain();
    e.vramChangedSinceSnapshot_ = true;
    e.attachedVram_ = vram;
    e.attachedLength_ = length;
    e.GSCpuBackend::attachVram(vram, length);
    e.clearClutInForce();
}

void GSBande::reset() {
    GSBandeEngine& e = *engine_;
    if (e.running()) {
        // With workers running, the reset takes its place behind the queued draws, and the drain
        // makes sure it is done before the CLUT state is cleared below.
        e.closeSegment(kGSBandeReset, nullptr);
        e.drain();
    } else {
        e.GSCpuBackend::reset();
        e.vramChangedSinceSnapshot_ = true;
    }
    e.clearClutInForce();
    e.bandCbp0_ = 0;
    e.bandCbp1_ = 0;
}

uint32_t GSBande::readTransferData(uint8_t* destination, uint32_t capacity) {
    // The transfer's setup may still be queued as a closing command; without the drain there would
    // be no data to fetch yet.
    engine_->drain();
    return engine_->GSCpuBackend::readTransferData(destination, capacity);
}

uint32_t GSBande::readPixel(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
    engine_->drain();
    return engine_->GSCpuBackend::readPixel(psm, bp, bw, x, y);
}

void GSBande::copyVram(std::vector<uint8_t>& out) {
    engine_->drain();
    engine_->GSCpuBackend::copyVram(out);
}

GSTransferStatus GSBande::transferStatus() {
    // Even this query waits for all queued drawing, so polling it stalls the producer.
    engine_->drain();
    return engine_->GSCpuBackend::transferStatus();
}

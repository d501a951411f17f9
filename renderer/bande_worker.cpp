// GSBandeEngine on the workers' side: the worker loop (idle, preparation,
// bands, barrier, finish), the drawing of one band and the serial commands.

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "renderer/bande_engine.h"
#include "platform/host_thread.h"
#include "renderer/bande_wait.h"
#include "renderer/class_timing.h"
#include "renderer/counters.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace {

// Runs the published segments one after another, with all workers on the same one. Atomic claims
// choose one worker to run the commands ahead of the bands, share the bands out singly, and choose
// one worker to finish: it copies the CLUT out, runs the closing command, frees the queue slots
// and moves completed_ on, which releases the others. Serial commands therefore run while no band
// is being drawn. The numbers only grow and are masked into the rings, so the ring sizes must be
// powers of two.
constexpr uint32_t kWorkerPauses = 499;
constexpr uint32_t kIdlePauses = 199;
// The yields of a worker's wait before it sleeps. A yield with no other
// thread to run returns after about a microsecond of a busy core: the idle
// and finish waits of a frame's many segments then spent much of a core in
// yields, where a sleep costs one wake.
constexpr uint32_t kWorkerYields = 32;
// A buffer of exactly 64 KiB is kept for reuse; a larger one is freed after its command.
constexpr size_t kKeptImageBytes = 64 * 1024;

// Cycles on x86 and clock ticks elsewhere, so only differences between two readings mean anything,
// and their unit depends on the platform.
uint64_t processorCycles() {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

// Compares through the signed difference so that it holds when the counters wrap: value 1 has
// reached target 0xFFFFFFFF, as the difference is 2, while 5 has not reached 7. The two must be
// less than 2^31 apart.
bool reached(uint32_t value, uint32_t target) { return int32_t(value - target) >= 0; }

}  // namespace

// Every step carries the segment number s, because a worker can be held up while the others finish
// s and go on. Its claims for s then fail and its waits end through completed_, and it starts
// again at the current segment.
void GSBandeEngine::workerMain(uint32_t index) {
    // Else the worker keeps the name of the thread that started it (the
    // VIF1 worker's, or the game thread's).
    platform::setCurrentThreadName("vek-gs-band" + std::to_string(index));
    std::unique_ptr<GSDrawState> state = createThreadScratch();
    GSPrimitive scratch;
    // All ones in 64 bits matches no context number in use, so the first primitive loads its
    // context.
    uint64_t scratchContext = ~uint64_t(0);
    // Workers beyond the number of counters share them.
    const uint32_t counter = index % GSRendererCounters::kWorkers;
    for (;;) {
        // Idle: pause, then yield, then sleep until woken.
        uint32_t s = completed_.value.load(std::memory_order_acquire);
        if (s == published_.value.load(std::memory_order_acquire)) {
            const auto start = std::chrono::steady_clock::now();
            for (uint32_t checks = 0;; ++checks) {
                // Looked at only by a worker that has found nothing published, so a stop does not
                // cut a segment short.
                if (stopping_.value.load(std::memory_order_acquire)) return;
                s = completed_.value.load(std::memory_order_acquire);
                if (s != published_.value.load(std::memory_order_acquire)) break;
                if (checks < kIdlePauses) {
                    gsBandePause();
                } else if (checks < kIdlePauses + kWorkerYields) {
                    std::this_thread::yield();
                } else {
                    // The condition is given to the sleep as well, since a segment may be
                    // published between the check above and falling asleep.
                    sleepUntil(sleepers_, [&] {
                        return completed_.value.load(std::memory_order_acquire) !=
                               published_.value.load(std::memory_order_seq_cst);
                    });
                }
            }
            gsRendererCounters.workerIdleMicros[counter].fetch_add(gsBandeMicrosSince(start),
                                                                   std::memory_order_relaxed);
        }
        GSBandeSegment& segment = segments_[s & (kSegments - 1)];

        // Preparation: one worker runs the pre-commands.
        uint32_t expected = s;
        // Moves the claim from s to s + 1, which succeeds for one worker; a latecomer still
        // holding an old s finds another value and fails.
        if (preparationClaim_.value.compare_exchange_strong(expected, s + 1, std::memory_order_acq_rel)) {
            prepareSegment(segment);
            // The release makes the new CLUTs and uploaded pixels visible to workers that see the
            // number through an acquire.
            preparationDone_.value.store(s + 1, std::memory_order_release);
        } else {
            gsBandeSpin(kWorkerPauses, [&] {
                return reached(preparationDone_.value.load(std::memory_order_acquire), s + 1) ||
                       completed_.value.load(std::memory_order_acquire) != s;
            });
            if (!reached(preparationDone_.value.load(std::memory_order_acquire), s + 1)) continue;
        }

        // Bands, claimed one at a time.
        const uint32_t bands = segment.bandCount.load(std::memory_order_acquire);
        // The high half names the segment and the low half the next index in bandList:
        // 0x0000000700000003 means segment 7 with bands 0 to 2 of the list taken. With both in one
        // word, a late worker cannot take a band of another segment by its index alone.
        uint64_t claim = bandClaim_.value.load(std::memory_order_acquire);
        while (uint32_t(claim >> 32) == s && uint32_t(claim) < bands) {
            // A failed exchange reloads claim, so the loop tests the segment and the index again
            // before another try.
            if (!bandClaim_.value.compare_exchange_weak(claim, claim + 1, std::memory_order_acq_rel)) continue;
            drawBand(segment, segment.bandList[uint32_t(claim)], counter, *state, scratch, scratchContext);
            // Counted after the drawing, since the finishing worker takes this number as proof
            // that the pixels are in VRAM.
            bandsDone_.value.fetch_add(1, std::memory_order_acq_rel);
            claim = bandClaim_.value.load(std::memory_order_acquire);
        }

        // Barrier, then one worker finishes the segment.
        gsRendererCounters.workerPixels[counter].store(state->pixelCounter, std::memory_order_relaxed);
        const auto barrier = std::chrono::steady_clock::now();
        // The second condition frees a worker that missed the full count, because finishSegment
        // sets bandsDone_ back to zero.
        gsBandeSpin(kWorkerPauses, [&] {
            return bandsDone_.value.load(std::memory_order_acquire) >= bands ||
                   completed_.value.load(std::memory_order_acquire) != s;
        });
        // The failed exchange of the preparation claim may have overwritten this variable.
        expected = s;
        if (completed_.value.load(std::memory_order_acquire) == s &&
            finishClaim_.value.compare_exchange_strong(expected, s + 1, std::memory_order_acq_rel)) {
            finishSegment(s, segment);
        } else {
            // Another worker runs the segment's closing command (a whole-VRAM
            // copy at a vsync, a transfer): a wait longer than the spin sleeps.
            const auto finished = [&] { return completed_.value.load(std::memory_order_seq_cst) != s; };
            gsBandeWaitThenSleep(kWorkerPauses, kWorkerYields, finished,
                                 [&] { sleepUntil(finishWaiters_, finished); });
        }
        gsRendererCounters.workerBarrierMicros[counter].fetch_add(gsBandeMicrosSince(barrier),
                                                                  std::memory_order_relaxed);
    }
}

// Runs on one worker before any band. Each CLUT load copies the previous slot and loads over the
// copy, so entries it does not touch carry over and primitives queued before it still find their
// own CLUT. With clutStart 10 and two loads, slots 11 and 12 are filled and 10 stays as it was.
void GSBandeEngine::prepareSegment(GSBandeSegment& segment) {
    uint32_t c = segment.clutStart;
    // The count sets the end, not the vector's size: used records stay in the vector for reuse.
    for (uint32_t i = 0; i < segment.preCount; ++i) {
        GSBandePreCommand& entry = segment.preCommands[i];
        if (entry.type == kGSBandeClutLoad) {
            uint16_t* from = &cluts_[(c & (kCluts - 1)) * kClutEntries];
            uint16_t* to = &cluts_[((c + 1) & (kCluts - 1)) * kClutEntries];
            std::memcpy(to, from, kClutEntries * sizeof(uint16_t));
            loadClutInto(to, entry.tex0, entry.texclut);
            ++c;
        } else {
            runSerialCommand(entry.type, entry.command);
        }
    }
}

// Band 5 covers rows 40 to 47. One worker has the whole band and follows the order of its bin, so
// overlapping primitives blend in that order without a lock.
void GSBandeEngine::drawBand(GSBandeSegment& segment, uint32_t band, uint32_t worker, GSDrawState& state,
                             GSPrimitive& scratch, uint64_t& scratchContext) {
    const int32_t firstRow = int32_t(band * 8), lastRow = firstRow + 7;
    // VEK_GSSENZADISEGNO: bands are claimed and counted but not drawn.
    const bool draw = !GSClassTiming::drawingOff();
    const bool timed = GSClassTiming::classTimingOn();
    for (const uint32_t sequence : segment.bins[band]) {
        const GSBandePrimitive& entry = primitives_[sequence & (kPrimitives - 1)];
        // The context is copied only when its number changes; the vertices are replaced for every
        // primitive.
        if (entry.drawContext != scratchContext) {
            scratch = drawContexts_[entry.drawContext & (kDrawContexts - 1)];
            scratchContext = entry.drawContext;
        }
        for (int i = 0; i < 3; ++i) scratch.vertices[i] = entry.vertices[i];
        if (!draw) continue;
        const uint64_t pixels = state.pixelCounter, cycles = timed ? processorCycles() : 0;
        // One is added in 64 bits, so the key passed is not 0 even for context 0 and cannot wrap.
        drawPrimitiveBand(scratch.context, scratch, uint64_t(entry.drawContext) + 1, state, firstRow, lastRow,
                          &cluts_[(entry.clut & (kCluts - 1)) * kClutEntries], entry.clut,
                          entry.snapshot ? textureSnapshot_.get() : nullptr);
        if (timed)
            GSClassTiming::instance().addCall(worker, GSClassTiming::classKey(scratch, entry.snapshot != 0),
                                              state.pixelCounter - pixels, processorCycles() - cycles);
    }
}

// Called by the one worker that won the finish claim, once all bands are drawn. The order matters:
// results first, then the closing command, then the cleaned slot, and completed_ last, as the
// other workers move on as soon as it changes.
void GSBandeEngine::finishSegment(uint32_t s, GSBandeSegment& segment) {
    const uint32_t finalClut = segment.clutStart + segment.clutLoads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The ring's last CLUT becomes the serial backend's before the closing command runs, so
        // that the command finds the loads of this segment done.
        std::memcpy(clut_, &cluts_[(finalClut & (kCluts - 1)) * kClutEntries], sizeof(clut_));
        clutLoadCount_.store(finalClut, std::memory_order_release);
    }
    segment.preCount = 0;
    segment.clutLoads = 0;
    const auto closing = std::chrono::steady_clock::now();
    // A segment without a closing command runs the empty type, which falls to the default case.
    runSerialCommand(segment.hasClosing ? segment.closingType : kGSBandeCloseOnly, segment.closing);
    segment.hasClosing = false;
    const uint32_t bands = segment.bandCount.load(std::memory_order_relaxed);
    if (GSClassTiming::classTimingOn()) {
        const auto now = std::chrono::steady_clock::now();
        const uint64_t closingMicros = gsBandeMicrosSince(closing);
        const uint64_t sincePrevious = uint64_t(
            std::chrono::duration_cast<std::chrono::microseconds>(now - lastFinish_).count());
        // The primitive count is a difference from oldestPrimitive_, so it must be taken before
        // that is moved on below.
        GSClassTiming::instance().addSegment(
            bands, sincePrevious,
            segment.primitiveAtClose - oldestPrimitive_.value.load(std::memory_order_relaxed), closingMicros);
        lastFinish_ = now;
    }
    // Only the bins listed were filled, so the others need no visit; clear keeps their memory for
    // the next use of the slot.
    for (uint32_t i = 0; i < bands; ++i) segment.bins[segment.bandList[i]].clear();
    segment.bandCount.store(0, std::memory_order_relaxed);
    trimSegmentSlot(segment);
    // From here the producer may reuse the ring entries up to these numbers, so nothing below may
    // read the segment's primitives, contexts or CLUTs.
    oldestPrimitive_.value.store(segment.primitiveAtClose, std::memory_order_release);
    oldestDrawContext_.value.store(segment.drawContextAtClose, std::memory_order_release);
    oldestClut_.value.store(finalClut, std::memory_order_release);
    // Reset before bandClaim_ names the next segment; in the other order, a band counted for that
    // segment could be wiped out.
    bandsDone_.value.store(0, std::memory_order_relaxed);
    bandClaim_.value.store(uint64_t(s + 1) << 32, std::memory_order_release);
    // Sequentially consistent with the waiters counts, as a publication is
    // with the sleepers': a worker or the producer sleeping until this
    // segment ends is seen and woken.
    completed_.value.store(s + 1, std::memory_order_seq_cst);
    // The lock and the wake are skipped when nobody sleeps, the usual course when the waits end by
    // spinning.
    if (finishWaiters_.value.load(std::memory_order_seq_cst) != 0 ||
        producerSleepers_.value.load(std::memory_order_seq_cst) != 0) {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        wake_.notify_all();
    }
}

// Limits the memory that idle slots hold. Buffers are kept in order while the total fits the
// budget: with a budget of 100, 70 held by other slots and buffers of 20, 20 and 10, the first is
// kept, the second freed at 110 and the third kept at exactly 100.
void GSBandeEngine::trimSegmentSlot(GSBandeSegment& segment) {
    std::vector<GSBandePreCommand>& records = segment.preCommands;
    if (records.size() > kKeptPreCommands) {
        records.resize(kKeptPreCommands);
        records.shrink_to_fit();
    }
    const uint64_t others = retainedQueueBytes_.load(std::memory_order_relaxed) - segment.retainedBytes;
    uint64_t images = 0;
    auto keepOrFree = [&](std::vector<uint8_t>& buffer) {
        // Swapping with an empty vector gives the memory back, where clear would keep it; the
        // capacity added next is then 0.
        if (others + images + buffer.capacity() > kKeptImageBudget) std::vector<uint8_t>().swap(buffer);
        images += buffer.capacity();
    };
    for (GSBandePreCommand& record : records) keepOrFree(record.command.imageData);
    keepOrFree(segment.closing.imageData);
    // Recorded so that the next trim can take this slot's share out of the total before counting
    // it anew.
    segment.retainedBytes = records.capacity() * sizeof(GSBandePreCommand) + images;
    retainedQueueBytes_.store(others + segment.retainedBytes, std::memory_order_release);
}

// Reached from prepareSegment before the bands and from finishSegment after them. The record's
// image buffer is emptied at the end, so a command's bytes can be used only once.
void GSBandeEngine::runSerialCommand(uint32_t type, GSBandeCommand& command) {
    const auto start = std::chrono::steady_clock::now();
    switch (type) {
        case kGSBandeImageData:
            GSCpuBackend::writeTransferData(command.imageData.data(), uint32_t(command.imageData.size()));
            break;
        case kGSBandeSnapshotCopy:
            if (!textureSnapshot_) {
                // The first copy takes the whole of VRAM whatever pages were asked for; later ones
                // take only the pages listed. With no VRAM attached the new buffer stays zero.
                textureSnapshot_.reset(new uint8_t[kGSVramBytes]());
                if (vram_ != nullptr) std::memcpy(textureSnapshot_.get(), vram_, kGSVramBytes);
            } else if (vram_ != nullptr) {
                for (uint32_t page = 0; page < kGSPages; ++page) {
                    if (command.pages.test(page))
                        std::memcpy(&textureSnapshot_[page * kGSPageBytes], vram_ + page * kGSPageBytes, kGSPageBytes);
                }
            }
            break;
        case kGSBandeTransferSetup: GSCpuBackend::beginTransfer(command.setup); break;
        case kGSBandeFill: GSCpuBackend::fillRect(command.block, command.colour); break;
        case kGSBandeWholePrimitive: {
            // Here the flag carries a flush that the producer marked but did not queue as a
            // command of its own.
            if (command.flag) GSCpuBackend::textureFlush();
            std::lock_guard<std::mutex> lock(mutex_);
            if (vram_ != nullptr) drawReference(command.primitive);
            break;
        }
        case kGSBandePrimitiveAlone: {
            std::lock_guard<std::mutex> lock(mutex_);
            if (vram_ != nullptr) drawPrimitiveSerial(command.primitive, command.flag != 0);
            break;
        }
        case kGSBandePixelWrite:
            GSCpuBackend::writePixel(command.psm, command.bp, command.bw, command.x, command.y, command.value);
            break;
        case kGSBandeVsyncSnapshot: vsyncSnapshot(command.vramUnchanged); break;
        case kGSBandeReset: GSCpuBackend::reset(); break;
        default: break;
    }
    // Guards the counter arrays, which hold kSerialCommands entries.
    if (type < GSRendererCounters::kSerialCommands) {
        gsRendererCounters.serialCommandCount[type].fetch_add(1, std::memory_order_relaxed);
        gsRendererCounters.serialCommandMicros[type].fetch_add(gsBandeMicrosSince(start), std::memory_order_relaxed);
    }
    // Small image buffers keep their capacity for the next command.
    if (command.imageData.capacity() > kKeptImageBytes)
        std::vector<uint8_t>().swap(command.imageData);
    else
        command.imageData.clear();
}

// Copies VRAM for display into a buffer that is neither in force nor being read, so three buffers
// are enough: with 0 in force and 1 being read the search stops at 2.
void GSBandeEngine::vsyncSnapshot(bool vramUnchanged) {
    int32_t index = 0;
    bool keep = false;
    {
        std::lock_guard<std::mutex> lock(snapshotMutex_);
        // The snapshot in force already holds VRAM as it is now.
        keep = vramUnchanged && snapshotInForce_ >= 0;
        while (index == snapshotInForce_ || index == snapshotBeingRead_) ++index;
    }
    if (!keep) {
        if (!displaySnapshots_[index]) displaySnapshots_[index].reset(new uint8_t[kGSVramBytes]());
        // Copied without the lock, so a reader is not held up for the length of the copy; the
        // buffer is put in force only once it is complete.
        if (vram_ != nullptr) std::memcpy(displaySnapshots_[index].get(), vram_, kGSVramBytes);
        std::lock_guard<std::mutex> lock(snapshotMutex_);
        snapshotInForce_ = index;
    }
    // Counted even when the old snapshot was kept, because endFrame counts every vsync it queues
    // and waits for this number.
    vsyncsDone_.fetch_add(1, std::memory_order_acq_rel);
    if (GSClassTiming::classTimingOn()) GSClassTiming::instance().onVsyncCommand();
    if (producerWaiting_.load(std::memory_order_acquire)) {
        // Taking the mutex keeps the notification from falling between the producer's test of the
        // count and its wait.
        std::lock_guard<std::mutex> lock(frameWaitMutex_);
        frameWait_.notify_all();
    }
}

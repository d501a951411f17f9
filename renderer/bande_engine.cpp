// GSBandeEngine on the producer's side: construction and the worker count,
// starting and stopping the workers, closing and publishing segments,
// queuing pre-commands and primitives, the store limits and the drain.

#include "renderer/bande_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include <unistd.h>

#include "platform/env_switch.h"
#include "renderer/bande_wait.h"
#include "renderer/float_to_int.h"
#include "renderer/counters.h"

namespace {

constexpr uint32_t kProducerPauses = 1999;
constexpr uint32_t kProducerYields = 200;

uint32_t activeProcessors() {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? uint32_t(online) : 1;
}

}  // namespace

uint32_t GSBandeEngine::workerCountFor(uint32_t processors, const char* gsthread) {
    uint32_t count = processors < 3 ? 1 : std::min<uint32_t>(processors - 1, 6);
    if (gsthread != nullptr) {
        if (const std::optional<int64_t> asked = platform::parseWholeInteger(gsthread)) {
            count = *asked < 2 ? 1 : uint32_t(std::min<int64_t>(*asked, kMaxWorkers));
        }
    }
    return count;
}

const char* GSBandeEngine::workerCountRefusal(const char* gsthread) {
    if (gsthread == nullptr) return nullptr;
    const std::optional<int64_t> asked = platform::parseWholeInteger(gsthread);
    if (!asked) return "not a whole number";
    if (*asked < 1 || *asked > int64_t(kMaxWorkers)) return "outside 1 to 8";
    return nullptr;
}

GSBandeEngine::GSBandeEngine(std::chrono::milliseconds sleepSlice)
    : workerCount_(workerCountFor(activeProcessors(), platform::envValue("VEK_GSTHREAD"))),
      sleepSlice_(sleepSlice),
      cluts_(static_cast<uint16_t*>(std::calloc(std::size_t(kCluts) * kClutEntries, sizeof(uint16_t)))) {
    if (!cluts_) throw std::bad_alloc();
    const char* gsthread = platform::envValue("VEK_GSTHREAD");
    if (const char* refusal = workerCountRefusal(gsthread)) {
        platform::reportSwitchValue("VEK_GSTHREAD", gsthread, refusal,
                                    std::to_string(workerCount_) + (workerCount_ == 1 ? " band worker" : " band workers"));
    }
}

GSBandeEngine::~GSBandeEngine() { stopWorkers(); }

void GSBandeEngine::stopWorkers() {
    if (!running_) return;
    drain();
    stopping_.value.store(1, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        wake_.notify_all();
    }
    for (platform::HostThread& worker : workers_) worker.join();
    workers_.clear();
}

template <typename Done>
void GSBandeEngine::producerWait(Done done) {
    if (done()) return;
    const auto start = std::chrono::steady_clock::now();
    // A short wait spins, so a quick segment costs no sleep. Every producer
    // wait ends when a worker finishes a segment (finishSegment moves the
    // oldest-entry counters, then completed_): a long one sleeps from one
    // completion to the next. completed_ is read before done() so that done()
    // sees what that completion published; a completion after the read
    // either is seen by the sleep's check or sees producerSleepers_ and wakes.
    gsBandeWaitThenSleep(kProducerPauses, kProducerYields, done, [&] {
        const uint32_t seen = completed_.value.load(std::memory_order_seq_cst);
        if (done()) return;
        sleepUntil(producerSleepers_, [&] { return completed_.value.load(std::memory_order_seq_cst) != seen; });
    });
    gsRendererCounters.producerStallMicros.fetch_add(gsBandeMicrosSince(start), std::memory_order_relaxed);
}

void GSBandeEngine::startWorkers() {
    if (running_) return;
    {
        // Under the mutex: a capture that finds no workers copies VRAM while
        // none can start drawing.
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = true;
    }
    std::printf("[vek] GS: disegno su %u thread\n", workerCount_);
    std::fflush(stdout);
    workers_.reserve(workerCount_);
    for (uint32_t index = 0; index < workerCount_; ++index) workers_.emplace_back([this, index] { workerMain(index); });
}

bool GSBandeEngine::copyVramBeforeWorkers(std::vector<uint8_t>& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_) return false;
    if (vram_ == nullptr) {
        out.clear();
    } else {
        out.assign(vram_, vram_ + vramLength_);
    }
    return true;
}

void GSBandeEngine::closeSegment(uint32_t type, const GSBandeCommand* payload) {
    startWorkers();
    const uint32_t s = openSegment_;
    GSBandeSegment& segment = segments_[s & (kSegments - 1)];
    const bool mayWriteVram = openPrimitives_ != 0 || segment.preCount != 0 ||
                              (type != kGSBandeCloseOnly && type != kGSBandeVsyncSnapshot);
    if (type == kGSBandeVsyncSnapshot) {
        // A snapshot of unchanged VRAM keeps the one in force instead of copying.
        segment.closing.vramUnchanged = !mayWriteVram && !vramChangedSinceSnapshot_;
        vramChangedSinceSnapshot_ = false;
    } else if (mayWriteVram) {
        vramChangedSinceSnapshot_ = true;
    }
    segment.closingType = type;
    segment.hasClosing = type != kGSBandeCloseOnly;
    if (payload != nullptr && payload != &segment.closing) {
        segment.closing.imageData.assign(payload->imageData.begin(), payload->imageData.end());
        segment.closing.setup = payload->setup;
        segment.closing.block = payload->block;
        segment.closing.colour = payload->colour;
        segment.closing.primitive = payload->primitive;
        segment.closing.flag = payload->flag;
        segment.closing.psm = payload->psm;
        segment.closing.bp = payload->bp;
        segment.closing.bw = payload->bw;
        segment.closing.x = payload->x;
        segment.closing.y = payload->y;
        segment.closing.value = payload->value;
        segment.closing.pages = payload->pages;
    }
    segment.primitiveAtClose = primitiveSequence_;
    segment.drawContextAtClose = drawContextSequence_;
    const uint32_t bands = segment.bandCount.load(std::memory_order_relaxed);
    segments_.prepare((s + 1) & (kSegments - 1)).clutStart = clutSequence_;
    openSegment_ = s + 1;
    // Sequentially consistent with the sleepers count: a worker that is about
    // to sleep either sees this segment or is seen and woken.
    published_.value.store(openSegment_, std::memory_order_seq_cst);
    openPrimitives_ = 0;
    producerWait([&] {
        return openSegment_ - completed_.value.load(std::memory_order_acquire) <= kSegments - 2;
    });
    if (sleepers_.value.load(std::memory_order_seq_cst) != 0) {
        // One worker alone runs a segment without bands (a vsync, a transfer).
        std::lock_guard<std::mutex> lock(wakeMutex_);
        if (bands == 0) {
            wake_.notify_one();
        } else {
            wake_.notify_all();
        }
    }
    m0_.clear();
    m1_.clear();
    m2_.clear();
    m3_.clear();
    m4_.clear();
    gsRendererCounters.segmentsClosed.fetch_add(1, std::memory_order_relaxed);
}

GSBandePreCommand& GSBandeEngine::enqueuePreCommand(uint32_t type) {
    // Pre-commands run before the segment's bands: a transfer touching pages
    // the open segment draws or reads in any way (texels, a masked depth
    // test) waits for that drawing.
    if (type != kGSBandeClutLoad &&
        (transferPages_.intersects(m0_) || transferPages_.intersects(m1_) || transferPages_.intersects(m2_) ||
         transferPages_.intersects(m3_) || transferPages_.intersects(m4_)))
        closeSegment(kGSBandeCloseOnly, nullptr);
    // A long run of small pieces of one transfer fills segments one after
    // another instead of growing one list without bound.
    if (segments_[openSegment_ & (kSegments - 1)].preCount >= kMaxPreCommands) closeSegment(kGSBandeCloseOnly, nullptr);
    startWorkers();
    GSBandeSegment& segment = segments_[openSegment_ & (kSegments - 1)];
    if (segment.preCount == segment.preCommands.size()) segment.preCommands.emplace_back();
    GSBandePreCommand& entry = segment.preCommands[segment.preCount++];
    entry.type = type;
    return entry;
}

void GSBandeEngine::enqueueClutLoad(const GSTex0Fields& tex0, const GSTexClut& texclut) {
    startWorkers();
    if (segments_[openSegment_ & (kSegments - 1)].preCount >= kMaxPreCommands) closeSegment(kGSBandeCloseOnly, nullptr);
    reserveClutEntry();
    GSBandePreCommand& entry = enqueuePreCommand(kGSBandeClutLoad);
    entry.tex0 = tex0;
    entry.texclut = texclut;
    ++segments_[openSegment_ & (kSegments - 1)].clutLoads;
    ++clutSequence_;
}

void GSBandeEngine::storeDrawContext(const GSPrimitive& primitive) {
    const uint32_t next = drawContextSequence_ + 1;
    if (running_ && next - oldestDrawContext_.value.load(std::memory_order_acquire) > kDrawContexts - 2) {
        if (openPrimitives_ != 0) closeSegment(kGSBandeCloseOnly, nullptr);
        producerWait([&] {
            return next - oldestDrawContext_.value.load(std::memory_order_acquire) <= kDrawContexts - 2;
        });
    }
    drawContextSequence_ = next;
    GSPrimitive& entry = drawContexts_.prepare(next & (kDrawContexts - 1));
    entry = primitive;
}

void GSBandeEngine::reserveClutEntry() {
    // Entry clutSequence_ + 1 is about to be written by the load; every entry
    // from the oldest in use on must stay as it is.
    if (!running_) return;
    if (clutSequence_ + 1 - oldestClut_.value.load(std::memory_order_acquire) <= kCluts - 1) return;
    GSBandeSegment& open = segments_[openSegment_ & (kSegments - 1)];
    if (openPrimitives_ != 0 || open.preCount != 0) closeSegment(kGSBandeCloseOnly, nullptr);
    producerWait([&] { return completed_.value.load(std::memory_order_acquire) == openSegment_; });
}

void GSBandeEngine::enqueuePrimitive(const GSPrimitive& primitive, uint8_t snapshotFlag) {
    startWorkers();
    if (openPrimitives_ > kMaxSegmentPrimitives - 1) closeSegment(kGSBandeCloseOnly, nullptr);
    producerWait([&] {
        return primitiveSequence_ - oldestPrimitive_.value.load(std::memory_order_acquire) <= kPrimitives - 2;
    });
    const uint32_t used = primitive.prim.type == 6 ? 2 : primitive.prim.type == 0 ? 1 : 3;
    double minY = primitive.vertices[0].y, maxY = minY;
    for (uint32_t i = 1; i < used; ++i) {
        minY = std::min<double>(minY, primitive.vertices[i].y);
        maxY = std::max<double>(maxY, primitive.vertices[i].y);
    }
    const GSContextRegisters& c = primitive.context;
    const double offsetY = double(c.ofy >> 4);
    const int64_t top = std::max<int64_t>(c.scay0, truncSaturate<int32_t>(std::floor(minY) - offsetY) - int64_t(1));
    const int64_t bottom = std::min<int64_t>(c.scay1, truncSaturate<int32_t>(std::ceil(maxY) - offsetY) + int64_t(1));
    if (bottom < top) return;

    const uint32_t sequence = primitiveSequence_;
    GSBandePrimitive& entry = primitives_.prepare(sequence & (kPrimitives - 1));
    entry.drawContext = drawContextSequence_;
    entry.clut = clutSequence_;
    entry.snapshot = snapshotFlag;
    for (int i = 0; i < 3; ++i) entry.vertices[i] = primitive.vertices[i];

    GSBandeSegment& segment = segments_[openSegment_ & (kSegments - 1)];
    uint32_t bands = segment.bandCount.load(std::memory_order_relaxed);
    const uint32_t last = std::min<uint32_t>(uint32_t(bottom) >> 3, GSBandeSegment::kBands - 1);
    for (uint32_t b = uint32_t(top) >> 3; b <= last; ++b) {
        std::vector<uint32_t>& bin = segment.bins[b];
        if (bin.empty()) segment.bandList[bands++] = b;
        bin.push_back(sequence);
    }
    segment.bandCount.store(bands, std::memory_order_relaxed);
    primitiveSequence_ = sequence + 1;
    ++openPrimitives_;
}

void GSBandeEngine::clearClutInForce() {
    std::memset(&cluts_[(clutSequence_ & (kCluts - 1)) * kClutEntries], 0, kClutEntries * sizeof(uint16_t));
}

void GSBandeEngine::drain() {
    if (!running_) return;
    gsRendererCounters.drains.fetch_add(1, std::memory_order_relaxed);
    const GSBandeSegment& open = segments_[openSegment_ & (kSegments - 1)];
    if (openPrimitives_ != 0 || open.preCount != 0) closeSegment(kGSBandeCloseOnly, nullptr);
    producerWait([&] { return completed_.value.load(std::memory_order_acquire) == openSegment_; });
}

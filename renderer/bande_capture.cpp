// GSBande's display capture: the newest vsync snapshot that the workers made,
// merged by the PCRTC step on the calling (main) thread. It never drains, so
// it shows VRAM as of the last vsync the workers have executed.

#include <vector>

#include "renderer/bande.h"

void GSBande::captureDisplay(const GSDisplaySnapshot& snapshot, GSDisplayImage& image) {
    GSBandeEngine& e = *engine_;
    thread_local std::unique_ptr<GSCpuBackend> reader;
    thread_local std::vector<uint8_t> copy;
    if (!reader) reader = std::make_unique<GSCpuBackend>();
    int32_t index;
    {
        std::lock_guard<std::mutex> lock(e.snapshotMutex_);
        index = e.snapshotInForce_;
        e.snapshotBeingRead_ = index;
    }
    if (index >= 0) {
        reader->attachVram(e.displaySnapshots_[index].get(), kGSVramBytes);
        GSCpuBackend::mergeCircuits(*reader, snapshot, image);
    } else if (e.copyVramBeforeWorkers(copy) && !copy.empty()) {
        // No snapshot yet and nothing drawn on the workers: VRAM as it is.
        reader->attachVram(copy.data(), uint32_t(copy.size()));
        GSCpuBackend::mergeCircuits(*reader, snapshot, image);
    } else {
        // With workers running but no vsync executed yet there is no picture.
        image.clear();
    }
    reader->attachVram(nullptr, 0);
    {
        std::lock_guard<std::mutex> lock(e.snapshotMutex_);
        e.snapshotBeingRead_ = -1;
    }
}

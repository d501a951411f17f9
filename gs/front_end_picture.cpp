// The displayed picture: presentFrame captures it from the renderer on the
// main thread without holding the main lock, and fetchPresentedFrame hands it
// over packed to its width.

#include <algorithm>
#include <cstring>

#include "gs/front_end.h"
#include "runtime/guest_memory.h"

namespace {

GSDisplayFrame displayFrame(const GSContextRegisters& context) {
    GSDisplayFrame frame;
    frame.fbp = context.fbp;
    frame.fbw = context.fbw;
    frame.psm = context.framePsm;
    frame.fbmsk = context.fbmsk;
    return frame;
}

}  // namespace

void GSFrontEnd::presentFrame() {
    GSDisplaySnapshot snapshot;
    GSRasterBackend* renderer = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(mainLock_);
        if (!backend_ || privileged_ == nullptr) {
            clearPicture();
            return;
        }
        renderer = backend_.get();
        const GsPrivilegedRegisters& block = *privileged_;
        snapshot.pmode = block.load(kGsPmode);
        snapshot.smode2 = block.load(kGsSmode2);
        snapshot.dispfb1 = block.load(kGsDispfb1);
        snapshot.display1 = block.load(kGsDisplay1);
        snapshot.dispfb2 = block.load(kGsDispfb2);
        snapshot.display2 = block.load(kGsDisplay2);
        snapshot.bgcolor = block.load(kGsBgcolor);
        snapshot.vsyncCount = vsyncCount_ != nullptr ? vsyncCount_->load(std::memory_order_relaxed) : 0;
        snapshot.frame1 = displayFrame(contexts_[0]);
        snapshot.frame2 = displayFrame(contexts_[1]);
        snapshot.source = preferredSource_;
        snapshot.source.valid = 0;
    }

    // The capture draws over the buffer of the picture before the shown one,
    // which then becomes the spare: no vsync allocates a picture.
    GSDisplayImage image;
    {
        std::lock_guard<std::mutex> lock(pictureLock_);
        image.pixels.swap(sparePicture_);
    }
    {
        std::lock_guard<std::mutex> lock(captureLock_);
        renderer->flushDrawing();
        renderer->syncPoint(2);
        renderer->captureDisplay(snapshot, image);
    }

    const bool valid = !image.pixels.empty() && image.width != 0 && image.height != 0;
    {
        std::lock_guard<std::mutex> lock(pictureLock_);
        picture_.pixels.swap(image.pixels);
        sparePicture_.swap(image.pixels);
        picture_.width = image.width;
        picture_.height = image.height;
        picture_.displayFbp = image.displayFbp;
        picture_.shownFbp = image.shownFbp;
        picture_.flag = image.flag;
        picture_.valid = valid ? 1 : 0;
    }
    if (valid) {
        std::lock_guard<std::recursive_mutex> lock(mainLock_);
        recordPresent(image.displayFbp, image.shownFbp, image.width, image.height, image.flag);
    }
}

bool GSFrontEnd::fetchPresentedFrame(std::vector<uint8_t>& out, uint32_t* width, uint32_t* height,
                                     uint32_t* sourceA, uint32_t* sourceB, uint8_t* flag) {
    const auto clearAll = [&] {
        out.clear();
        for (uint32_t* value : {width, height, sourceA, sourceB})
            if (value != nullptr) *value = 0;
        if (flag != nullptr) *flag = 0;
        return false;
    };

    std::lock_guard<std::mutex> lock(pictureLock_);
    if (picture_.valid == 0 || picture_.pixels.empty()) return clearAll();
    const size_t rowBytes = size_t(picture_.width) * 4;
    const size_t rows = picture_.height;
    // Every row must lie inside the picture, the last one included.
    if (rows == 0 || (rows - 1) * GSDisplayImage::kStrideBytes + rowBytes > picture_.pixels.size()) return clearAll();

    if (width != nullptr) *width = picture_.width;
    if (height != nullptr) *height = picture_.height;
    if (sourceA != nullptr) *sourceA = picture_.displayFbp;
    if (sourceB != nullptr) *sourceB = picture_.shownFbp;
    if (flag != nullptr) *flag = picture_.flag;
    // Appended row by row: every byte is written once, none cleared first.
    out.clear();
    out.reserve(rowBytes * rows);
    for (size_t row = 0; row < rows; ++row) {
        const uint8_t* from = picture_.pixels.data() + row * GSDisplayImage::kStrideBytes;
        out.insert(out.end(), from, from + rowBytes);
    }
    return true;
}

#include "platform/media_published_input.h"

namespace media {

void PublishedInput::publish(const InputSnapshot& snapshot) {
    std::lock_guard lock(mutex_);
    snapshot_ = snapshot;
    ++publishCount_;
}

InputSnapshot PublishedInput::latest() const {
    std::lock_guard lock(mutex_);
    return snapshot_;
}

uint64_t PublishedInput::publishCount() const {
    std::lock_guard lock(mutex_);
    return publishCount_;
}

PublishedInput& publishedInput() {
    // Never destroyed: detached threads may still read it while the process ends.
    static PublishedInput* const board = new PublishedInput;
    return *board;
}

}  // namespace media

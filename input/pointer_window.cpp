/*
 * Passes each call straight on to the media window, which is held by reference and so must outlive
 * this object; no state of its own is kept.
 */
#include "input/pointer_window.h"

#include "platform/media_window.h"

namespace MouseLook {

bool MediaPointerWindow::isReady() const { return window_.isOpen(); }
bool MediaPointerWindow::isFocused() const { return window_.isFocused(); }
bool MediaPointerWindow::isMinimized() const { return window_.isMinimized(); }
const media::InputSnapshot& MediaPointerWindow::input() const { return window_.input(); }
void MediaPointerWindow::disableCursor() { window_.capturePointer(); }
void MediaPointerWindow::enableCursor() { window_.releasePointer(); }

}  // namespace MouseLook

#pragma once
// From the window library's physical key positions (SDL scancodes) to the
// key numbers of media_input_codes.h.

namespace media {

// The key number of an SDL scancode; 0 for a key that has no number.
int keyFromScancode(int scancode);

}  // namespace media

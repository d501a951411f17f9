#pragma once
// HostPad: one pad frame from the host's gamepad 0, keyboard and mouse, as
// the last published input snapshot holds them (the game thread never asks
// the window library itself).

#include <cstddef>
#include <cstdint>

class HostPad {
public:
    // Fills 32 bytes: 01 73, the button word (little-endian, active low), the
    // sticks in bytes 4-7, zeros. False for no frame or fewer than 32 bytes.
    // Game thread, with none of the pad locks held.
    bool fillPadData(int port, int slot, uint8_t* frame, size_t size);
    // Forgets the presses of keys, mouse inputs and gamepad buttons that this
    // port has not read yet (a read that takes its state from elsewhere).
    void spendPresses(int port);

private:
    enum class Presence { unknown, absent, present };
    Presence presence_ = Presence::unknown;
};

// The process's one host pad, which scePadRead reads.
HostPad& hostPad();

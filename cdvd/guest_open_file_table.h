#pragma once

// The runtime's table of open guest files (descriptors from 3).
class GuestOpenFileTable {
public:
    GuestOpenFileTable() = default;
};

#pragma once

// The ROM0 profiles and the in-memory rom0: files.
class Rom0ProfileRegistry {
public:
    Rom0ProfileRegistry() = default;
};

#pragma once
// Decoder of the game's "VAGp" sample files: a 48-byte big-endian header
// and 16-byte ADPCM frames of 28 samples, giving mono 16-bit PCM.

#include <cstdint>
#include <string>
#include <vector>

struct VagSample {
    std::vector<int16_t> pcm;
    int32_t rate = 0;
};

inline constexpr uint32_t kVagHeaderBytes = 48;
inline constexpr int32_t kVagDefaultRate = 44100;
// A header rate above this is no sample rate: such a file decodes to nothing.
inline constexpr uint32_t kVagHighestRate = 384000;

// Whether the bytes begin with "VAGp" or its byte reverse "pGAV".
bool hasVagMagic(const uint8_t* bytes, uint32_t count);
// False when there are no bytes, 47 or fewer, the magic does not match or
// the header's rate is above kVagHighestRate. Otherwise true, with the
// header's rate (44,100 when 0) and every whole frame within count decoded,
// up to the header's data size: the samples are sized from the bytes the
// file holds, never from the size field alone. When given, problem receives
// one line on a rate refused or a size field that runs past the file.
bool decodeVag(const uint8_t* bytes, uint32_t count, VagSample& out, std::string* problem = nullptr);

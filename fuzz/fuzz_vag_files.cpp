// VAG sample files of any contents, as the game's fio reads hand them to the
// one-shot sample player: decoding reads only the bytes given, sizes its
// samples from them, and a decoded sample makes a well-formed WAVE file.

#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/spu_sfx_player.h"
#include "audio/vag_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so reading one byte past the file is caught.
    std::vector<uint8_t> file(data, data + size);
    const uint32_t count = uint32_t(file.size());
    VagSample sample;
    std::string problem;
    if (decodeVag(file.empty() ? nullptr : file.data(), count, sample, &problem)) {
        if (count >= kVagHeaderBytes && sample.pcm.size() > (count - kVagHeaderBytes) / 16 * 28) __builtin_trap();
        const std::vector<uint8_t> wav = buildMonoWave(sample.pcm, sample.rate);
        if (wav.size() != 44 + 2 * sample.pcm.size()) __builtin_trap();
    }
    static SpuSfxPlayer player;
    player.cacheVagFromFileRead(file.empty() ? nullptr : file.data(), count, 0x100000);
    return 0;
}

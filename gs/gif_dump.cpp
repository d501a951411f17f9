/*
 * Writes a bounded sample of the GIF stream: tags with their leading data words as text, and IMAGE
 * data as numbered files. onTag and onImage return before locking when their switch is off;
 * otherwise one mutex covers both the counters and the output. Each measures the delay from its
 * own first call, so the two dumps can start at different times.
 */
#include "gs/gif_dump.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <optional>

#include "platform/env_switch.h"
#include "platform/named_output.h"
#include "runtime/timing_profiler.h"

namespace {

GifDump::Settings settingsFromEnvironment() {
    GifDump::Settings settings;
    settings.tagCount = uint64_t(platform::envCount("VEK_GIFDUMP", 0, "no GIF tag dump"));
    settings.delaySeconds = GifDump::delayFromSwitch();
    if (const char* prefix = platform::envValue("VEK_IMGDUMP")) settings.imagePrefix = prefix;
    return settings;
}

// A clock reading of 0 means "not yet", so real readings start at 1.
uint64_t nonZero(uint64_t ns) { return ns != 0 ? ns : 1; }

}  // namespace

double GifDump::delayFromSwitch() {
    return platform::envSeconds("VEK_GIFDUMP_DA", 0.0, "the dumps start at once");
}

GifDump& GifDump::instance() {
    static GifDump dump(settingsFromEnvironment(), TimingProfiler::monotonicNs, stdout);
    return dump;
}

GifDump::GifDump(const Settings& settings, Clock clock, std::FILE* out)
    : settings_(settings), clock_(clock), out_(out) {}

// The first call stores now in since, so a delay of 0 passes at once. The caller must hold mutex_,
// because since refers to a shared member.
bool GifDump::delayPassed(uint64_t& since, uint64_t now) const {
    if (since == 0) since = now;
    return double(now - since) >= settings_.delaySeconds * 1e9;
}

void GifDump::onTag(uint64_t tagNumber, const GifTag& tag, const uint8_t* packet, uint32_t offset, uint32_t size,
                    uint32_t fbp) {
    if (!tagsOn()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (startTag_ == 0) {
        if (!delayPassed(firstTagNs_, nonZero(clock_()))) return;
        startTag_ = tagNumber;
    }
    // With a start at tag 500 and a count of 3, tags 500 to 502 print. The first test keeps the
    // unsigned subtraction from wrapping for a lower number.
    if (tagNumber < startTag_ || tagNumber - startTag_ >= settings_.tagCount) return;

    std::fprintf(out_, "[gif] #%llu pos=%u/%u nloop=%u flg=%u nreg=%u eop=%u pre=%u prim=0x%llx regs=%016llx fbp=0x%x\n",
                 (unsigned long long)tagNumber, offset, size, tag.nloop, unsigned(tag.flg), unsigned(tag.nreg),
                 unsigned(tag.eop), unsigned(tag.pre), (unsigned long long)tag.prim, (unsigned long long)tag.regs, fbp);
    const uint64_t words = std::min<uint64_t>(tag.wordCount(), kMaxDataWords);
    // Widened to 64 bits so that the bounds tests below cannot wrap; a word cut off by the
    // packet's end is not printed.
    const uint64_t data = uint64_t(offset) + GifTag::kBytes;
    if (tag.flg == kGifPacked) {
        for (uint64_t i = 0; i < words && data + 16 * (i + 1) <= size; ++i) {
            const uint8_t* word = packet + data + 16 * i;
            std::fprintf(out_, "[gif]    %016llx %016llx\n", (unsigned long long)loadGifWord(word),
                         (unsigned long long)loadGifWord(word + 8));
        }
    } else if (tag.flg == kGifReglist) {
        // Descriptors repeat every nreg words: with nreg 3, word 4 takes descriptor 1.
        for (uint64_t i = 0; i < words && data + 8 * (i + 1) <= size; ++i) {
            std::fprintf(out_, "[gif]    r%x=%016llx\n", unsigned(tag.descriptor(uint32_t(i % tag.nreg))),
                         (unsigned long long)loadGifWord(packet + data + 8 * i));
        }
    }
}

void GifDump::onImage(const uint8_t* data, uint32_t size) {
    if (!imagesOn()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!delayPassed(firstImageNs_, nonZero(clock_()))) return;
    // Tested after the delay, so an image too small to write still starts the clock.
    if (size < kMinImageBytes || imagesWritten_ >= kMaxImageFiles) return;
    const std::string name = settings_.imagePrefix + "_" + std::to_string(imagesWritten_) + ".bin";
    // Counted before the write, so a failed write also uses up a file number.
    ++imagesWritten_;
    platform::writeNamedOutput("VEK_IMGDUMP", name, {{data, size}});
}

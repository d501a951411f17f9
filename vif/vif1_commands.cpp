// The VIF1 command processor: walks a VIF1 stream word by word, loads VU1
// micro memory, unpacks into VU1 data memory, starts VU1 programs through
// the runtime's hooks, keeps the TOPS/TOP double buffer, masks PATH3 and
// sends PATH2 GIF packets, with the continuation of an IMAGE packet that a
// DIRECT cut short. Nothing is read outside the stream or written outside
// the VU memories.

#include <algorithm>
#include <cstring>
#include <vector>

#include "vif/path.h"
#include "vif/gif_packet_remaining.h"
#include "vif/command_dump.h"
#include "vif/unpack_code.h"
#include "vif/vif_stats.h"
#include "runtime/guest_memory.h"
#include "runtime/timing_profiler.h"
#include "runtime/vu1_engine_table.h"

namespace {

// Values are the seven command bits without the interrupt bit. UNPACK is not listed because it
// covers the whole range from 0x60, which runCommand tests before its switch.
enum Vif1Command : uint32_t {
    kNop = 0x00, kStcycl = 0x01, kOffset = 0x02, kBase = 0x03, kItop = 0x04, kStmod = 0x05, kMskpath3 = 0x06,
    kMark = 0x07, kFlushe = 0x10, kFlush = 0x11, kFlusha = 0x13, kMscal = 0x14, kMscalf = 0x15, kMscnt = 0x17,
    kStmask = 0x20, kStrow = 0x30, kStcol = 0x31, kMpg = 0x4A, kDirect = 0x50, kDirectHl = 0x51,
};

constexpr uint32_t kStatMark = 1u << 6;
// Set while TOPS points at BASE + OFST, clear while it points at BASE; doubleBufferStep flips it.
constexpr uint32_t kStatDoubleBuffer = 1u << 7;
constexpr uint32_t kStatInterrupt = 1u << 11;
constexpr uint32_t kQword = 16;
constexpr uint32_t kDirectMaxQwords = 65536;

uint32_t wordAt(const uint8_t* data, size_t position) {
    uint32_t word;
    std::memcpy(&word, data + position, 4);
    return word;
}

// Drops bit 31, the interrupt request, so a command matches with or without it.
uint32_t commandOf(uint32_t code) { return (code >> 24) & 0x7F; }

bool isDirect(uint32_t command) { return command == kDirect || command == kDirectHl; }

// A zero immediate stands for the largest transfer, 65536 quadwords, so the result is never 0.
// continueImage relies on that to use 0 for "no DIRECT".
uint32_t directSize(uint32_t code) {
    const uint32_t immediate = code & 0xFFFF;
    return immediate == 0 ? kDirectMaxQwords : immediate;
}

// One pass over one stream. Only the position belongs to the walk; registers and the pending IMAGE
// count live in GuestMemory, so they carry over to the next stream.
class Vif1Walk {
public:
    Vif1Walk(GuestMemory& memory, const uint8_t* data, size_t size)
        : m_(memory), v_(memory.vif1Registers), data_(data), size_(size) {}

    void run() {
        while (position_ + 4 <= size_) {
            // Must come before a command is read: the rest of a cut IMAGE packet is pixel data,
            // and decoding it as command words would run arbitrary commands.
            if (m_.pendingImageQwords != 0) {
                if (!continueImage()) return;
                continue;
            }
            const size_t at = position_;
            const uint32_t code = wordAt(data_, at);
            position_ += 4;
            // Noted before the register updates, so the dump is handed the registers as the
            // previous command left them.
            vifCommandDump().noteVif1Command(code, at, size_, v_, data_ + position_, size_ - position_);
            v_.code = code;
            v_.num = (code >> 16) & 0xFF;
            if (code >> 31) v_.stat |= kStatInterrupt;
            if (!runCommand(code)) return;
        }
    }

private:
    size_t left() const { return size_ - position_; }

    // False when the walk ends.
    bool runCommand(uint32_t code) {
        const uint32_t immediate = code & 0xFFFF;
        const uint32_t command = commandOf(code);
        if (command >= 0x60) return unpack(code);
        switch (command) {
            case kStcycl: v_.cycle = immediate; break;
            case kOffset:
                v_.ofst = immediate & 0x3FF;
                // Restarts the double buffer: the next program start gets BASE, the one after it
                // BASE + OFST.
                v_.tops = v_.base & 0x3FF;
                v_.stat &= ~kStatDoubleBuffer;
                break;
            case kBase: v_.base = immediate & 0x3FF; break;
            case kItop: v_.itops = immediate & 0x3FF; break;
            case kStmod: v_.mode = immediate & 3; break;
            case kMskpath3: {
                const uint8_t masked = (immediate >> 15) & 1;
                // The exchange yields the old mask, so held PATH3 data is flushed only on the
                // change from masked to unmasked, not on a repeated unmask.
                if (m_.path3Masked.exchange(masked) != 0 && masked == 0) VifPath(m_).flushMaskedPath3(true);
                break;
            }
            case kMark:
                v_.mark = immediate;
                v_.stat |= kStatMark;
                break;
            case kMscal:
            case kMscalf:
                // Has to run before the hook, which receives the TOP and ITOP that this step
                // latches.
                doubleBufferStep();
                // The immediate counts 8-byte micro instructions; the hook takes a byte address.
                // Without a hook the registers still step.
                if (m_.vu1StartCallback) m_.vu1StartCallback(immediate * 8, v_.top, v_.itop);
                break;
            case kMscnt:
                doubleBufferStep();
                VifPath(m_).callVu1Continue(v_.top, v_.itop);
                break;
            case kStmask:
                // A missing data word ends the walk with MASK unchanged.
                if (left() < 4) return false;
                v_.mask = wordAt(data_, position_);
                position_ += 4;
                break;
            case kStrow:
            case kStcol: {
                if (left() < 16) return false;
                uint32_t* target = command == kStrow ? v_.row : v_.col;
                std::memcpy(target, data_ + position_, 16);
                position_ += 16;
                break;
            }
            case kMpg:
                // Counted before the load, so commands whose data is cut short or already in place
                // are included.
                vif1MpgCommands.fetch_add(1, std::memory_order_relaxed);
                return loadMicroMemory(code);
            case kDirect:
            case kDirectHl: return direct(code, command == kDirectHl);
            default: break;  // NOP, the flushes and undefined commands
        }
        return true;
    }

    // Latches TOPS and ITOPS for the program about to start, then points TOPS at the other buffer
    // for the next unpacks. With BASE 0 and OFST 512 after an OFFSET, successive starts get TOP 0,
    // 512, 0.
    void doubleBufferStep() {
        v_.top = v_.tops & 0x3FF;
        v_.itop = v_.itops & 0x3FF;
        const bool doubleBuffer = (v_.stat & kStatDoubleBuffer) != 0;
        v_.tops = (doubleBuffer ? v_.base : v_.base + v_.ofst) & 0x3FF;
        v_.stat ^= kStatDoubleBuffer;
    }

    // Copies MPG data into VU1 micro memory and skips it in the stream. Data past the end of micro
    // memory is dropped, not wrapped, but still consumed.
    bool loadMicroMemory(uint32_t code) {
        const uint32_t num = (code >> 16) & 0xFF;
        const uint32_t size = num == 0 ? 2048 : num * 8;
        const uint32_t address = (code & 0xFFFF) * 8;
        uint8_t* micro = m_.vu1CodeMemory;
        if (micro != nullptr && address < GuestMemory::kVu1MemorySize) {
            const uint32_t length = std::min(size, GuestMemory::kVu1MemorySize - address);
            // Tests the clipped length, so code that fits is loaded even if the stream lacks the
            // part that would have been dropped.
            if (length <= left()) {
                const uint8_t* bytes = data_ + position_;
                // Uploading identical code changes nothing, so the generation stays put and the
                // engine is not told of a change.
                if (std::memcmp(micro + address, bytes, length) != 0) {
                    std::memcpy(micro + address, bytes, length);
                    // fetch_add returns the old value; adding 1 gives the generation this load
                    // created.
                    const uint64_t generation = m_.vu1MicroGeneration.fetch_add(1) + 1;
                    const Vu1EngineTable& engine = vu1EngineTable();
                    if (m_.vu1MemoryBorrowed && engine.microcodeChanged != nullptr) {
                        engine.microcodeChanged(address, length, generation);
                    }
                }
                vifCommandDump().noteMicroLoad(num, micro, GuestMemory::kVu1MemorySize);
            }
        }
        if (size > left()) return false;
        position_ += size;
        return true;
    }

    // Sends the whole quadwords that are present on PATH2, even when the stream ends before the
    // DIRECT does.
    bool direct(uint32_t code, bool directHl) {
        const uint32_t size = directSize(code);
        const size_t available = left() / kQword;
        const uint32_t sent = static_cast<uint32_t>(std::min<size_t>(size, available));
        if (sent > 0) {
            const uint8_t* packet = data_ + position_;
            VifPath(m_).submitGifPacket(2, packet, sent * kQword, true, directHl);
            // Asks how much of the packet's data is still to come. A non-zero count makes run() go
            // to continueImage before it reads another command, in this stream or the next.
            const uint32_t missing = gifPacketRemainingQwords(packet, sent * kQword);
            if (missing != 0) {
                m_.pendingImageQwords = missing;
                m_.pendingImageDirectHl = directHl ? 1 : 0;
            }
        }
        // The position stays where it is, because false ends the walk and nothing reads it again.
        if (available < size) return false;
        position_ += size_t{sent} * kQword;
        return true;
    }

    // The next data of an IMAGE packet that a DIRECT cut short: raw
    // quadwords, or the data of the DIRECT that follows.
    bool continueImage() {
        size_t dataStart = position_;
        uint32_t directLimit = 0;  // 0: no DIRECT gives the data
        // Looks at no more than four words. Zero words are skipped, and the first other word
        // decides: a DIRECT supplies the data that follows it, anything else means raw data from
        // position_ on.
        for (size_t at = position_; at + 4 <= size_ && at < position_ + 16; at += 4) {
            const uint32_t word = wordAt(data_, at);
            if (word == 0) continue;
            if (isDirect(commandOf(word))) {
                dataStart = at + 4;
                directLimit = directSize(word);
            }
            break;
        }
        // Less than one quadword is available, so the walk ends with the pending count kept for
        // the next stream.
        if (size_ - dataStart < kQword) return false;
        uint32_t k = static_cast<uint32_t>(std::min<size_t>(m_.pendingImageQwords, (size_ - dataStart) / kQword));
        // k is at least 1, since the pending count, the available data and the DIRECT size are all
        // non-zero here. Every successful call therefore makes progress.
        if (directLimit != 0) k = std::min(k, directLimit);

        const bool completes = k == m_.pendingImageQwords;
        // The continued data has no GIFtag of its own, so one is built: k as the loop count, bit
        // 15 as end of packet on the last piece, and format 2, IMAGE.
        const uint64_t tag = uint64_t{k} | (completes ? uint64_t{1} << 15 : 0) | (uint64_t{2} << 58);
        std::vector<uint8_t> packet(kQword + size_t{k} * kQword, 0);
        std::memcpy(packet.data(), &tag, 8);
        std::memcpy(packet.data() + kQword, data_ + dataStart, size_t{k} * kQword);
        VifPath(m_).submitGifPacket(2, packet.data(), static_cast<uint32_t>(packet.size()), true,
                           m_.pendingImageDirectHl != 0);
        m_.pendingImageQwords -= k;
        if (m_.pendingImageQwords == 0) m_.pendingImageDirectHl = 0;
        position_ = dataStart + size_t{k} * kQword;

        // The DIRECT holds more than the image needed. With 3 quadwords pending and a DIRECT of 5,
        // k is 3 and the other 2 go out as a separate packet.
        if (directLimit > k) {
            const size_t rest = std::min<size_t>(directLimit - k, left() / kQword);
            if (completes && rest > 0) {
                VifPath(m_).submitGifPacket(2, data_ + position_, static_cast<uint32_t>(rest * kQword), true, false);
            }
            position_ += rest * kQword;
        }
        return true;
    }

    // Runs only with all packed data present; otherwise the walk ends with VU1 memory and ROW
    // untouched. The data is skipped even without VU1 data memory, to stay in step with the
    // stream.
    bool unpack(uint32_t code) {
        const VifUnpackCommand command = decodeVifUnpack(code, v_);
        if (command.dataBytes > left()) return false;
        if (m_.vu1DataMemory != nullptr) command.unpack.run(data_ + position_, m_.vu1DataMemory, v_.row);
        position_ += command.dataBytes;
        return true;
    }

    GuestMemory& m_;
    VifRegisters& v_;
    const uint8_t* data_;
    size_t size_;
    // Offset of the next unread byte. It never passes size_, so left() cannot wrap below zero.
    size_t position_ = 0;
};

}  // namespace

void VifPath::processVif1(const uint8_t* data, size_t size) {
    if (data == nullptr || size == 0) return;
    TimedSection timed(TimingCategory::Vif1);
    Vif1Walk(memory, data, size).run();
}

// Does nothing when no hook is set.
void VifPath::callVu1Continue(uint32_t top, uint32_t itop) {
    if (memory.vu1ContinueCallback) memory.vu1ContinueCallback(top, itop);
}

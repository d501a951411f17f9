/*
 * Finds damaged skeletons by comparing an actor's joints with how the same actor looked earlier.
 * checkAll() drives a step: it answers a waiting dump request, returns if the game has not read
 * the pad since, forgets its records on a scene change and walks five linked lists of actors.
 * checkActor() copies the joint matrices, stores a baseline after a settling time and then counts
 * deviations until reportBreak() logs one and silences that record. Records and step counters have
 * no lock and belong to the thread of checkAll(); the triggers, break count and last text are
 * guarded for use from others.
 */
#include "diag/skeleton_checker.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "diag/black_box.h"
#include "input/pad_state.h"
#include "platform/env_switch.h"
#include "runtime/ps2_runtime.h"

namespace SkeletonChecker {

namespace {

// A list's head pointer lies at the root plus its offset, so the weapon list starts from the word
// at 0x4E5F70. The list number also picks the name and the limits in checkActor(), so the order of
// both tables matters.
constexpr uint32_t kListRoot = 0x4E5F60;
constexpr uint32_t kListOffsets[5] = {0x0, 0x4, 0x8, 0x10, 0x20};
constexpr const char* kListNames[5] = {"player", "npc", "enemy", "weapon", "object"};
constexpr uint32_t kRdramBytes = 0x2000000;
constexpr int kRecords = 96;
constexpr int kMaxJoints = 128;
constexpr int kMaxNodes = 48;
// Ten seconds at 60 steps a second; it spaces out both repeated reports and repeated notes of one
// record.
constexpr uint64_t kQuietSteps = 600;

// Actor 0 marks a free slot. Records are cleared with memset, so the members must stay plain data
// for which all zero bytes mean a fresh start.
struct Record {
    uint32_t actor, type, jointsAddress, matricesAddress;
    int32_t joints, list;
    uint64_t seen, lastStep;
    bool baselineTaken;
    // Baseline values; firstLength is -1 for a joint without a parent, which the bone check skips.
    float firstLength[kMaxJoints], localLengthAtStart[kMaxJoints], axisAtStart[kMaxJoints][3];
    float farthestAtStart, lastFarthest, poseFingerprint;
    bool fingerprintValid;
    // Parent 0xFF means none and cannot clash with a joint number, as there are at most 128
    // joints. A limb is named by the topmost joint of its unbranched chain, and limbBusy is
    // indexed by that number.
    uint8_t parent[kMaxJoints], limb[kMaxJoints], limbBusy[kMaxJoints];
    uint8_t badNumberCount, distanceCount, manyBonesCount, noteCount, boneCount[kMaxJoints], axisCount[kMaxJoints];
    bool broken;
    uint64_t brokenStep, lastNoteStep;
};

bool skeletonOn = false;
Record records[kRecords];
uint64_t stepCount = 0, checkCount = 0, resetCount = 0, lastPadReads = 0;
std::atomic<uint64_t> breaks{0};
int32_t sceneKey = -1;
// Far in the past, so that the first break requests a save at once.
double lastSkeletonSave = -1e9;
// The idle value of dumpRequest is -1 because 0 is a real request: the player list alone.
std::atomic<int32_t> boneTrigger{0}, explodeTrigger{0}, dumpRequest{-1};
std::mutex lastBreakLock;
std::string lastBreakText;

// Start of guest memory, set by checkAll() before anything below reads through it. word() and
// real() check no bounds, so unknown addresses must pass usable() first.
const uint8_t* ram = nullptr;

uint32_t word(uint32_t address) {
    uint32_t value;
    std::memcpy(&value, ram + address, 4);
    return value;
}
float real(uint32_t address) {
    float value;
    std::memcpy(&value, ram + address, 4);
    return value;
}
// The sum is made in 64 bits because a 32-bit one could wrap: 0xFFFFFFFC + 8 would become 4 and
// pass.
bool usable(uint32_t address, uint32_t bytes) {
    return address % 4 == 0 && address >= 0x100000 && uint64_t(address) + bytes <= kRdramBytes;
}
bool badValue(float v) { return !std::isfinite(v) || std::fabs(v) > 1'000'000.0f; }
float length3(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }

// Marks the record broken, which starts its quiet time, and publishes the line for lastBreak().
// Saves are limited across all actors to one per 60 s, with time taken as steps / 60, so 3600
// steps must pass between two requests.
void reportBreak(Record& r, const char* text) {
    r.broken = true;
    r.brokenStep = stepCount;
    breaks.fetch_add(1);
    char line[160];
    std::snprintf(line, sizeof line, "[skeleton] BROKEN %s actor %08x (type %08x, %d joints): %s", kListNames[r.list],
                  r.actor, r.type, r.joints, text);
    BlackBox::log("%s", line);
    {
        std::lock_guard<std::mutex> hold(lastBreakLock);
        lastBreakText = line;
    }
    const double m = double(stepCount) / 60.0;
    if (m - lastSkeletonSave >= 60.0) {
        lastSkeletonSave = m;
        BlackBox::requestSave("skeleton", 0);
    }
}

// Finds the record of this actor in this list, else takes the first free slot, else the one
// checked longest ago. A new record comes back zeroed with seen at 0, by which checkActor() knows
// it must fill in the rest.
Record& recordFor(uint32_t actor, int list) {
    Record* free = nullptr;
    Record* oldest = nullptr;
    for (Record& r : records) {
        if (r.actor == actor && r.list == list && r.actor != 0) return r;
        if (r.actor == 0 && free == nullptr) free = &r;
        if (oldest == nullptr || r.lastStep < oldest->lastStep) oldest = &r;
    }
    Record& taken = free != nullptr ? *free : *oldest;
    std::memset(&taken, 0, sizeof taken);
    taken.actor = actor;
    taken.list = list;
    return taken;
}

// One actor on this step; the matrices are a copy, the game's memory is never written.
void checkActor(uint32_t actor, int list) {
    const uint32_t type = word(actor);
    // The joint count is the upper half of this word, so it lies between 0 and 65535 and is never
    // negative.
    const int32_t joints = int32_t(word(actor + 0xB8) >> 16);
    const uint32_t jointsAddress = word(actor + 0xD0);
    const uint32_t matricesAddress = word(actor + 0xE0);
    // Both arrays must lie wholly in guest memory before any joint is read: 224 bytes per joint
    // record and 64 per matrix.
    if (joints < 2 || joints > kMaxJoints || !usable(jointsAddress, uint32_t(joints) * 224) ||
        !usable(matricesAddress, uint32_t(joints) * 64)) {
        return;
    }
    Record& r = recordFor(actor, list);
    // Guest memory can be reused for another actor at the same address. A changed type, array or
    // joint count therefore discards the old baseline, which would not fit the new skeleton.
    if (r.seen == 0 || r.type != type || r.jointsAddress != jointsAddress || r.matricesAddress != matricesAddress ||
        r.joints != joints) {
        std::memset(&r, 0, sizeof r);
        r.actor = actor;
        r.list = list;
        r.type = type;
        r.jointsAddress = jointsAddress;
        r.matricesAddress = matricesAddress;
        r.joints = joints;
        r.seen = 1;
    } else {
        ++r.seen;
    }
    r.lastStep = stepCount;
    ++checkCount;

    float m[kMaxJoints][16];
    std::memcpy(m, ram + matricesAddress, size_t(joints) * 64);
    int firstBad = -1;
    for (int j = 0; j < joints && firstBad < 0; ++j) {
        for (float v : m[j]) {
            if (badValue(v)) {
                firstBad = j;
                break;
            }
        }
    }
    float fingerprint = 0.0f;
    // The weights 3 and 7 keep opposite moves from cancelling: +1 in x and -1 in y changes the sum
    // by -2, not 0. The sum is taken before the test triggers touch the copy, so they do not pass
    // for a new pose. A NaN sum equals nothing and counts as changed.
    for (int j = 0; j < joints; ++j) fingerprint += m[j][0] + m[j][5] + m[j][12] + 3 * m[j][13] + 7 * m[j][14];
    const bool poseChanged = !r.fingerprintValid || !(fingerprint == r.poseFingerprint);
    r.poseFingerprint = fingerprint;
    r.fingerprintValid = true;

    const float ax = real(actor + 0x90), ay = real(actor + 0x94), az = real(actor + 0x98);
    // Test damage goes into the copied matrices of player actors only. One unit of the count is
    // used up per actor check, even while the record is still settling or quiet.
    if (list == 0) {
        if (boneTrigger.load() > 0) {
            boneTrigger.fetch_sub(1);
            m[joints / 2][12] += 1000.0f;
        }
        if (explodeTrigger.load() > 0) {
            explodeTrigger.fetch_sub(1);
            for (int j = 0; j < joints; ++j) {
                m[j][12] = ax + (m[j][12] - ax) * 1.8f;
                m[j][13] = ay + (m[j][13] - ay) * 1.8f;
                m[j][14] = az + (m[j][14] - az) * 1.8f;
            }
        }
    }
    // The first 29 checks only count, so the baseline is not taken from a skeleton that is still
    // being set up.
    if (r.seen < 30) return;
    if (r.broken) {
        // After the quiet time the counts start again from zero but the baseline stays, so a
        // skeleton that is still broken is reported again after three more bad checks.
        if (stepCount - r.brokenStep <= kQuietSteps) return;
        std::memset(r.limbBusy, 0, sizeof r.limbBusy);
        std::memset(r.boneCount, 0, sizeof r.boneCount);
        std::memset(r.axisCount, 0, sizeof r.axisCount);
        r.badNumberCount = r.distanceCount = r.manyBonesCount = 0;
        r.broken = false;
    }
    char text[224];
    if (std::isfinite(ax) && firstBad >= 0) {
        // Bad numbers count only once a baseline exists; before that they merely postpone it. The
        // return below keeps them out of all later measurements either way.
        if (r.baselineTaken && ++r.badNumberCount >= 3) {
            std::snprintf(text, sizeof text, "joint %d has a value that is not a number or is huge (world matrix at %08x)",
                          firstBad, matricesAddress + uint32_t(firstBad) * 64);
            reportBreak(r, text);
        }
        return;
    }
    r.badNumberCount = 0;
    if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(az)) return;

    float localLength[kMaxJoints], axis[kMaxJoints][3], distance[kMaxJoints];
    int farthest = 0;
    for (int j = 0; j < joints; ++j) {
        const uint32_t record = jointsAddress + uint32_t(j) * 224;
        const float lx = real(record + 0x30), ly = real(record + 0x34), lz = real(record + 0x38);
        localLength[j] = std::isfinite(lx) && std::isfinite(ly) && std::isfinite(lz) ? length3(lx, ly, lz) : 0.0f;
        // Elements 0-2, 4-6 and 8-10 of a matrix are its three axes, whose lengths give the scale;
        // 12-14 hold the position.
        for (int a = 0; a < 3; ++a) axis[j][a] = length3(m[j][4 * a], m[j][4 * a + 1], m[j][4 * a + 2]);
        distance[j] = length3(m[j][12] - ax, m[j][13] - ay, m[j][14] - az);
        if (distance[j] > distance[farthest]) farthest = j;
    }
    auto parentOf = [&](int j) {
        const uint8_t p = ram[jointsAddress + uint32_t(j) * 224 + 0xD5];
        // A parent byte outside the skeleton, or one naming the joint itself, counts as no parent.
        return (p >= joints || p == j) ? -1 : int(p);
    };
    // The first clean check after settling becomes the baseline and judges nothing itself.
    if (!r.baselineTaken) {
        int children[kMaxJoints] = {};
        for (int j = 0; j < joints; ++j) {
            const int p = parentOf(j);
            r.parent[j] = uint8_t(p < 0 ? 0xFF : p);
            r.firstLength[j] = p < 0 ? -1.0f
                                     : length3(m[j][12] - m[p][12], m[j][13] - m[p][13], m[j][14] - m[p][14]);
            r.localLengthAtStart[j] = localLength[j];
            for (int a = 0; a < 3; ++a) r.axisAtStart[j][a] = axis[j][a];
            r.boneCount[j] = r.axisCount[j] = 0;
            if (p >= 0) ++children[p];
        }
        // Climbs from each joint until the parent branches or is missing. With 0-1-2 in a row and
        // 3 and 4 both below 2, joints 0, 1 and 2 form limb 0, while 3 and 4 are limbs of their
        // own. The step limit ends the climb if the parents form a loop.
        for (int j = 0; j < joints; ++j) {
            int at = j;
            for (int steps = 0; steps < joints; ++steps) {
                const int p = r.parent[at] == 0xFF ? -1 : r.parent[at];
                if (p < 0 || children[p] >= 2) break;
                at = p;
            }
            r.limb[j] = uint8_t(at);
        }
        r.farthestAtStart = r.lastFarthest = distance[farthest];
        r.baselineTaken = true;
        return;
    }
    const auto parentText = [&](int j) { return r.parent[j] == 0xFF ? -1 : int(r.parent[j]); };

    // Distance.
    const bool small = list <= 2;
    // A player whose farthest joint began at 150 units gets the limit 800, one that began at 300
    // gets 1200. Weapons and objects have much wider limits.
    const float limit = small ? std::max(800.0f, 4 * r.farthestAtStart) : std::max(5000.0f, 8 * r.farthestAtStart);
    // For weapons and objects a count starts only with a jump. At a limit of 5000, going from 1000
    // to 5500 between two poses starts it, but drifting from 4000 to 5500 does not. Once started,
    // it goes on without further jumps.
    const bool counting = small || r.distanceCount > 0 || distance[farthest] - r.lastFarthest > limit / 2;
    if (poseChanged) {
        r.lastFarthest = distance[farthest];
        if (distance[farthest] > limit && counting) {
            if (++r.distanceCount >= 3) {
                std::snprintf(text, sizeof text,
                              "joint %d (parent %d) is %.0f units from the actor (limit %.0f; at the start the farthest "
                              "was %.0f)",
                              farthest, parentText(farthest), distance[farthest], limit, r.farthestAtStart);
                return reportBreak(r, text);
            }
        } else {
            r.distanceCount = 0;
        }
    } else if (!(distance[farthest] > limit)) {
        r.distanceCount = 0;
    }

    // Axes.
    for (int j = 0; j < joints; ++j) {
        int out = -1;
        for (int a = 0; a < 3; ++a) {
            const float start = r.axisAtStart[j][a];
            // For a start length of 1.0, a length of 2.1 is blown up and 0.4 is squashed, but 0.01
            // is ignored as scaled away. Axes that were nearly zero at the start give no usable
            // ratio and are skipped.
            if (start > 0.05f && axis[j][a] >= 0.02f * start && (axis[j][a] > 2 * start || axis[j][a] < start / 2)) out = a;
        }
        if (out < 0) {
            r.axisCount[j] = 0;
            continue;
        }
        if (++r.axisCount[j] >= 3) {
            std::snprintf(text, sizeof text, "joint %d (parent %d) is %s: axis %d is %.2f long, it was %.2f", j,
                          parentText(j), axis[j][out] > r.axisAtStart[j][out] ? "blown up" : "squashed", out,
                          axis[j][out], r.axisAtStart[j][out]);
            return reportBreak(r, text);
        }
    }

    // Weapons and objects end here; their bone lengths are not judged.
    if (!small) return;
    // Bones.
    int outBones = 0, limbsOut = 0, firstJoint = -1;
    float firstNow = 0, firstExpected = 0;
    int perLimb[kMaxJoints] = {};
    bool farOff[kMaxJoints] = {};
    float expectedOf[kMaxJoints] = {};
    for (int j = 0; j < joints; ++j) {
        const int p = r.parent[j] == 0xFF ? -1 : r.parent[j];
        if (r.firstLength[j] < 0 || p < 0) continue;
        float expected = r.firstLength[j];
        // The expected length follows intended changes. A first length of 10 whose local offset
        // grew from 5 to 10, below a parent scaled from 1 to 1.5, gives 10 * 2 * 1.5 = 30. Offsets
        // of 0.5 or less at the start are left out, as dividing by them would magnify noise.
        if (r.localLengthAtStart[j] > 0.5f) expected *= localLength[j] / r.localLengthAtStart[j];
        float nowSum = 0, startSum = 0;
        for (int a = 0; a < 3; ++a) {
            if (r.axisAtStart[p][a] > 0.05f) {
                nowSum += axis[p][a];
                startSum += r.axisAtStart[p][a];
            }
        }
        if (startSum > 0) expected *= nowSum / startSum;
        expectedOf[j] = expected;
        const float now = length3(m[j][12] - m[p][12], m[j][13] - m[p][13], m[j][14] - m[p][14]);
        const float off = std::fabs(now - expected);
        // With 30 expected, a bone is out when it is more than 15 off; with 10 expected, the floor
        // of 6 applies.
        if (off > std::max(6.0f, 0.5f * expected)) {
            if (firstJoint < 0) {
                firstJoint = j;
                firstNow = now;
                firstExpected = expected;
            }
            ++outBones;
            if (perLimb[r.limb[j]]++ == 0) ++limbsOut;
            // Far off needs an error above twice the expected length, which a shortened bone
            // cannot reach. Shrinking therefore counts only through the check of many bones.
            farOff[j] = off > std::max(40.0f, 2 * expected);
        }
        if (!farOff[j]) r.boneCount[j] = 0;
    }
    // A limb with three or more bones out at once is exempt from the single-bone check from then
    // on, until the record is renewed or its quiet time ends.
    for (int l = 0; l < joints; ++l) {
        if (perLimb[l] >= 3) r.limbBusy[l] = 1;
    }
    for (int j = 0; j < joints; ++j) {
        if (!farOff[j]) continue;
        if (r.limbBusy[r.limb[j]] != 0) {
            r.boneCount[j] = 0;
            continue;
        }
        if (++r.boneCount[j] >= 3) {
            const int p = r.parent[j];
            const uint32_t record = jointsAddress + uint32_t(j) * 224;
            const float now = length3(m[j][12] - m[p][12], m[j][13] - m[p][13], m[j][14] - m[p][14]);
            std::snprintf(text, sizeof text,
                          "bone from joint %d to joint %d is %.1f units long, expected %.1f (first %.1f, local offset "
                          "%.1f, was %.1f)",
                          p, j, now, expectedOf[j], r.firstLength[j],
                          length3(real(record + 0x30), real(record + 0x34), real(record + 0x38)), r.localLengthAtStart[j]);
            return reportBreak(r, text);
        }
    }
    // Damage across three or more limbs counts as a break. The same number of bones on one or two
    // limbs only leads to a note in the log.
    if (outBones >= 3 && limbsOut >= 3) {
        if (++r.manyBonesCount >= 3) {
            std::snprintf(text, sizeof text,
                          "%d bones on %d limbs changed length at once (first: joint %d to joint %d is %.1f units long, "
                          "expected %.1f)",
                          outBones, limbsOut, r.parent[firstJoint], firstJoint, firstNow, firstExpected);
            return reportBreak(r, text);
        }
        r.noteCount = 0;
        return;
    }
    r.manyBonesCount = 0;
    if (outBones >= 3) {
        // The count is not cleared after a note, so a lasting condition is noted again as soon as
        // the quiet steps have passed.
        if (++r.noteCount >= 3 && stepCount - r.lastNoteStep > kQuietSteps) {
            r.lastNoteStep = stepCount;
            BlackBox::log("[skeleton] note: %s actor %08x type %08x: %d bones out on %d limb%s only, not counted (first: "
                          "joint %d to %d is %.1f long, expected %.1f)",
                          kListNames[list], actor, type, outBones, limbsOut, limbsOut == 1 ? "" : "s", r.parent[firstJoint],
                          firstJoint, firstNow, firstExpected);
        }
    } else {
        r.noteCount = 0;
    }
}

}  // namespace

void enable() {
    if (platform::envStartsWith("VEK_SKELETON", '0')) return;
    skeletonOn = true;
    std::printf("[skeleton] on: bones of every actor checked on every game step (numbers, bone lengths, scale, distance)\n");
    std::fflush(stdout);
}

// Counts below 1 become 10 for the two damage words. For a dump, 0 lists the players, a positive
// count lists all actors and a negative one asks for nothing.
void testTrigger(const char* word, int32_t count) {
    if (std::strcmp(word, "bone") == 0) {
        boneTrigger.exchange(count < 1 ? 10 : count);
    } else if (std::strcmp(word, "explode") == 0) {
        explodeTrigger.exchange(count < 1 ? 10 : count);
    } else {
        dumpRequest.exchange(count);
    }
}

uint64_t breakCount() { return breaks.load(); }

std::string lastBreak() {
    std::lock_guard<std::mutex> hold(lastBreakLock);
    return lastBreakText;
}

void checkAll(PS2Runtime* runtime) {
    if (!skeletonOn || runtime == nullptr || runtime->memory.getRDRAM() == nullptr) return;
    ram = runtime->memory.getRDRAM();
    // Taking the request and setting it back to -1 in one exchange answers it once. It stands
    // before the pad test so that a dump also works while the game is not stepping.
    const int32_t dump = dumpRequest.exchange(-1);
    if (dump >= 0) {
        for (const Record& r : records) {
            // Keeps to records checked on the latest counted step, leaving out actors that have
            // gone.
            if (r.actor == 0 || r.lastStep != stepCount || (dump == 0 && r.list != 0)) continue;
            BlackBox::log("[skeleton] %s actor %08x type %08x joints %d based %d far %.0f seen %llu", kListNames[r.list],
                          r.actor, r.type, r.joints, r.baselineTaken ? 1 : 0, r.farthestAtStart,
                          (unsigned long long)r.seen);
        }
        std::printf("[skeleton] steps %llu, checks %llu, breaks %llu, resets %llu\n", (unsigned long long)stepCount,
                    (unsigned long long)checkCount, (unsigned long long)breaks.load(), (unsigned long long)resetCount);
        std::fflush(stdout);
    }
    const uint64_t reads = padReadCount.load();
    // Without a new pad read the game has not stepped, and counting the same state again would
    // defeat the rule of three steps in a row.
    if (reads == lastPadReads) return;
    ++stepCount;
    lastPadReads = reads;
    uint16_t scene = 0, area = 0;
    std::memcpy(&scene, ram + 0x4BD860, 2);
    std::memcpy(&area, ram + 0x4BD868, 2);
    // Area 2 and scene 5 give 2 * 65536 + 5 = 131077, so a change of either one clears the
    // records.
    const int32_t key = int32_t(uint32_t(area) * 65536u + scene);
    if (key != sceneKey) {
        sceneKey = key;
        std::memset(records, 0, sizeof records);
        ++resetCount;
    }
    for (int list = 0; list < 5; ++list) {
        uint32_t node = word(kListRoot + kListOffsets[list]);
        // A node holds the next node's address first and the actor's second. The node limit ends
        // the walk if a list loops back on itself.
        for (int n = 0; n < kMaxNodes && usable(node, 8); ++n) {
            const uint32_t actor = word(node + 4);
            if (usable(actor, 256)) checkActor(actor, list);
            node = word(node);
        }
    }
}

}  // namespace SkeletonChecker

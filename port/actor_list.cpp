/*
 * Turns guest memory into a text table of the game's actors on a key press, from a hook on the
 * game's buffer swap. setup must run before onFrame, since it saves the function that onFrame ends
 * by calling. On a press, writeReport calls buildReport, which has collectRows walk the linked
 * lists and copy actor fields into rows, then puts the text together through a Scene. The Scene
 * holds those rows, the player's row and the two angles that directions are measured against;
 * pointers into its rows are handed around, so the rows must not change once collected. savedSwap
 * and f10 carry state from frame to frame.
 */
#include "port/actor_list.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <set>

#include "platform/env_switch.h"
#include "platform/media_input_codes.h"
#include "port/checked_file.h"
#include "port/game_layout.h"
#include "port/game_memory.h"
#include "port/hotkeys.h"
#include "runtime/ps2_runtime.h"
#include "runtime/r5900_context.h"

namespace ActorList {
namespace {

using namespace GameLayout;

// Bounds the walk of one list: a loop is already caught by the set of seen links, but a damaged
// chain of distinct, valid-looking addresses would otherwise run on.
constexpr uint32_t kMaxLinks = 600;
// List 0 must stay first: buildReport looks for the player only in the first row. The order also
// decides which list an actor is shown under when several hold it, as the first one to reach it
// wins.
constexpr uint32_t kListOrder[kActorListCount] = {0, 1, 2, 4, 8, 3, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15};
constexpr const char* kNoDistance = "        -  -            -             -";

// What stood at kBufferSwap before setup replaced it. onFrame calls it without a check, so it must
// be set before the first frame.
GuestFunction savedSwap = nullptr;
hotkeys::KeyEdge f10;

// The environment is read on the first call only; a later change of the variable has no effect in
// this run.
bool switchOn() {
    static const bool on = platform::envStartsWithOne("VEK_ACTORS");
    return on;
}

// Each result is cut at 511 characters, so long text is built by appending several results rather
// than in one call.
std::string format(const char* pattern, ...) {
    char buffer[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(buffer, sizeof(buffer), pattern, args);
    va_end(args);
    return buffer;
}

// Both bounds are inclusive. The test guards list links, actors and arena tables alike before they
// are followed.
bool validAddress(uint32_t address) {
    return address >= kFirstValidActor && address <= kLastValidActor && address % 4 == 0;
}

// The value starts as the fallback, so a read that stores nothing yields it, zero by default.
// Callers can't tell that from a real zero in memory.
template <typename T>
T readOr(uint8_t* rdram, uint32_t address, T fallback = T{}) {
    T value = fallback;
    game_memory::read(rdram, address, value);
    return value;
}

// Decides both whether readRow reads the life fields and whether the table shows them or a dash,
// so the two stay in step.
bool hasLife(uint8_t group) { return group <= 2 || group == 4; }

// The table pads this column to seven characters, the length of "fighter"; a longer name would
// push the later columns of its row to the right.
const char* groupName(uint8_t group) {
    switch (group) {
        case 0: return "player";
        case 1: return "person";
        case 2: return "fighter";
        case 4: return "weapon";
        case 8: return "object";
        default: return "other";
    }
}

// The cases compare ids in decimal while the names print them in hexadecimal: id 58 of group 2
// becomes "Em3a ally?", and id 36 of group 4 is "Wp24 bow".
std::string actorName(const ActorRow& row) {
    const unsigned id = row.id;
    switch (row.group) {
        case 0: return "the player";
        case 1: return format("Npc%02x person", id);
        case 2: {
            const char* word = " enemy or ally";
            switch (id) {
                case 4: case 58: word = " ally?"; break;
                case 9: word = " guard?"; break;
                case 15: word = " statue or lever?"; break;
                case 43: word = " man of the Forum?"; break;
                case 66: word = " elephant?"; break;
                case 73: word = " dog?"; break;
            }
            return format("Em%02x%s", id, word);
        }
        case 4:
            if (id == 34) return "RUDIS (wooden sword)";
            if (id == 36) return "Wp24 bow";
            if (id == 200) return "Wpc8 apple";
            return format("Wp%02x weapon", id);
        case 8: {
            const char* word = " object";
            switch (id) {
                case 0: word = " pole?"; break;
                case 5: case 6: word = " gate?"; break;
                case 16: word = " tree?"; break;
                case 66: case 70: word = " item?"; break;
                case 93: word = " fire?"; break;
                case 128: word = " door?"; break;
            }
            return format("Om%02x%s", id, word);
        }
        default: return format("id %02x", id);
    }
}

// Fills row from one actor's bytes; on false the row is left as it was.
bool readRow(uint8_t* rdram, uint32_t actor, uint32_t list, ActorRow& row) {
    // An actor whose fields would run past guest memory is refused.
    const uint8_t* a = game_memory::range(rdram, actor, kActorBytes);
    if (!a) return false;
    using game_memory::at;
    row.actor = actor;
    row.list = list;
    row.flag = a[kActorFlag];
    row.group = a[kActorGroup];
    row.id = a[kActorId];
    row.type = a[kActorType];
    row.kind = a[kActorKind];
    row.setNo = a[kActorSetNo];
    row.setFileType = a[kActorSetFileType];
    row.cond = at<uint64_t>(a, kActorCond);
    row.x = at<float>(a, kActorX);
    row.y = at<float>(a, kActorY);
    row.z = at<float>(a, kActorZ);
    // Height, life and holder are read only for the groups listed here, and are 0 for the others.
    // The group must therefore be set before these lines.
    row.height = row.group <= 2 ? at<float>(a, kActorHeight) : 0.0f;
    row.facing = at<uint16_t>(a, kActorFacing);
    row.lifeA = hasLife(row.group) ? at<int16_t>(a, kActorLifeA) : 0;
    row.lifeB = hasLife(row.group) ? at<int16_t>(a, kActorLifeB) : 0;
    row.holder = row.group == 4 ? at<uint32_t>(a, kActorHolder) : 0;
    row.disp = a[kActorDisp];
    row.fade = a[kActorFade];
    return true;
}

// Where a point lies from the player: flat distance, screen and body direction, height.
struct Bearing {
    // Distance leaves height out; dy is the point's height minus the player's, so it is positive
    // for a point with the larger y.
    double distance, dy;
    const char* screen;
    const char* player;
};

// The name of the direction at this angle; "-" (no sector) for an angle
// that is not finite, as a position that is not finite gives.
const char* sectorName(double angle) {
    // Steps of 45 degrees in the order of growing angle, which turns to the left; the index
    // computed below depends on this order.
    static const char* const names[8] = {"ahead", "ahead-left", "left", "behind-left",
                                         "behind", "behind-right", "right", "ahead-right"};
    if (!std::isfinite(angle)) return "-";
    angle = std::fmod(angle, 360.0);
    // fmod keeps the sign, so the angle is now between -360 and 360; these two steps bring it
    // above -180 and up to 180.
    if (angle <= -180.0) angle += 360.0;
    if (angle > 180.0) angle -= 360.0;
    // Adding 22.5 centres each sector on its direction. An angle of 30 gives 52.5 / 45, floored to
    // 1, "ahead-left"; -30 gives -7.5 / 45, floored to -1. Floor is needed because the cast alone
    // would round that to 0, "ahead".
    const long sector = static_cast<long>(std::floor((angle + 22.5) / 45.0));
    // The remainder of a negative sector is negative, so 8 is added before the second remainder:
    // -1 becomes 7, "ahead-right".
    return names[((sector % 8) + 8) % 8];
}

// player points into rows, so rows must not grow after it is set, and a copy of a Scene would
// still point into the first one's rows.
struct Scene {
    uint8_t* rdram;
    std::vector<ActorRow> rows;
    const ActorRow* player = nullptr;
    double cameraDegrees = 0, facingDegrees = 0;
    uint32_t area = 0;
    uint16_t cameraRaw = 0;

    // Needs a player; callers check first. Angles run from +z towards +x, hence atan2(dx, dz). A
    // point 10 further along both x and z has bearing 45: with the camera at 0 it is "ahead-left"
    // on screen, and with the body facing 90 the difference is -45, "ahead-right" for the player.
    Bearing bearingOf(double x, double y, double z) const {
        const double dx = x - player->x, dz = z - player->z;
        // A point or a player off at infinity or at NaN lies in no direction.
        const double bearing = std::isfinite(dx) && std::isfinite(dz) ? std::atan2(dx, dz) * 180.0 / M_PI : NAN;
        return {std::sqrt(dx * dx + dz * dz), y - player->y, sectorName(bearing - cameraDegrees),
                sectorName(bearing - facingDegrees)};
    }
    // Begins with a comma so that it can be appended to a sentence, and is empty without a player,
    // so callers need no test of their own.
    std::string distanceText(double x, double y, double z) const {
        if (!player) return "";
        const Bearing b = bearingOf(x, y, z);
        return format(", %.0f units away, screen: %s, player: %s, dy %.0f", b.distance, b.screen, b.player, b.dy);
    }
    // Finds the holder by its address among the collected rows. One that was not collected is
    // still reported by its raw address.
    std::string holderText(uint32_t holder) const {
        for (const ActorRow& row : rows) {
            if (row.actor != holder) continue;
            if (row.list == 0) return "the player";
            return actorName(row) + format(" %08X", row.actor);
        }
        return format("someone not in the lists %08X", holder);
    }
};

// The arena's enemy that leaves the rudis when it dies; null when none is in the lists.
const ActorRow* droppingEnemy(const Scene& scene) {
    const uint32_t groups = readOr<uint32_t>(scene.rdram, kArenaEnemyGroups);
    if (!validAddress(groups)) return nullptr;
    const uint8_t index = readOr<uint8_t>(scene.rdram, kArenaGroupIndex);
    // The group numbers are bytes that start four bytes into the table: index 2 reads the byte at
    // groups + 6.
    const uint8_t group = readOr<uint8_t>(scene.rdram, groups + index + 4);
    for (const ActorRow& row : scene.rows) {
        // The enemy is number 7 of the current group in list 2, and one already being removed
        // (flag 0x08) doesn't count. The result points into scene.rows, which lets buildReport
        // recognise the row by its address.
        if (row.list == 2 && !(row.flag & 0x08) && row.setNo == 7 && row.setFileType == group) return &row;
    }
    return nullptr;
}

// Gives one line for each goal zone, or an empty string when the table's address or header word is
// not plausible.
std::string goalZones(const Scene& scene) {
    std::string text;
    const uint32_t table = readOr<uint32_t>(scene.rdram, kArenaZoneTable);
    if (!validAddress(table)) return text;
    const uint32_t head = readOr<uint32_t>(scene.rdram, table);
    // The top byte must not be zero, and bits 8 and 9 must be clear, which makes the offset taken
    // from the second byte a multiple of 4.
    if (head <= 0xFFFFFF || (head & 0x300) != 0) return text;
    const uint32_t first = table + ((head >> 8) & 0xFF);
    // A head of 0x03001000 puts the first zone at table + 16 and gives 3 zones, 128 bytes apart.
    // With the top bit set the count is 128 whatever the other bits say, so the loop never runs
    // longer than that.
    const uint32_t count = (head & 0x80000000u) ? 128 : head >> 24;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t address = first + 128 * i;
        const uint8_t* zone = game_memory::range(scene.rdram, address, 128);
        // Only zones whose first byte is 5 are goals. An unreadable or different entry is passed
        // over, and the search goes on with the next.
        if (!zone || zone[0] != 5 || address < kFirstValidActor || address > kLastValidActor) continue;
        float low[3], high[3];
        for (int axis = 0; axis < 3; ++axis) {
            // The box is stored as two corners, at bytes 32 and 48, and either may hold the larger
            // value on an axis, so they are sorted axis by axis.
            const float a = game_memory::at<float>(zone, 32 + 4 * axis), b = game_memory::at<float>(zone, 48 + 4 * axis);
            low[axis] = std::min(a, b);
            high[axis] = std::max(a, b);
        }
        text += format("GOAL: to win, stand holding the rudis in the zone at x=%.0f..%.0f y=%.0f..%.0f z=%.0f..%.0f",
                       low[0], high[0], low[1], high[1], low[2], high[2]);
        // Measured to the centre of the box, so a player already standing inside the zone can
        // still see a distance above 0.
        text += scene.distanceText((low[0] + high[0]) / 2.0, (low[1] + high[1]) / 2.0, (low[2] + high[2]) / 2.0);
        text += "\n";
    }
    return text;
}

}  // namespace

std::vector<ActorRow> collectRows(uint8_t* rdram) {
    std::vector<ActorRow> rows;
    // Spans all the lists, while links below starts empty for each: an actor is reported once
    // overall, but a link only ends the walk when its own list has already passed it.
    std::set<uint32_t> collected;
    for (const uint32_t list : kListOrder) {
        std::set<uint32_t> links;
        uint32_t link = readOr<uint32_t>(rdram, kActorListHeads + 4 * list);
        for (uint32_t step = 0; step < kMaxLinks && validAddress(link) && links.insert(link).second; ++step) {
            const uint32_t next = readOr<uint32_t>(rdram, link);
            // A link holds the address of the next link in its first word and that of its actor in
            // the second.
            const uint32_t actor = readOr<uint32_t>(rdram, link + 4);
            ActorRow row;
            // A bad or repeated actor only loses its row; the walk carries on to the next link.
            if (validAddress(actor) && !collected.count(actor) && readRow(rdram, actor, list, row)) {
                collected.insert(actor);
                rows.push_back(row);
            }
            link = next;
        }
    }
    return rows;
}

Report buildReport(uint8_t* rdram, const std::string& localTime) {
    Scene scene{rdram, collectRows(rdram)};
    // Set only now that the rows are in place inside the scene. When list 0 gave no row, the first
    // row belongs to another list and the player stays null.
    if (!scene.rows.empty() && scene.rows.front().list == 0) scene.player = &scene.rows.front();
    scene.area = readOr<uint16_t>(rdram, kAreaHalfword);
    scene.cameraRaw = readOr<uint16_t>(rdram, kCameraAngleHalfword);
    // A full turn is 4096 units in the low 12 bits. Flipping bit 0x800 turns the camera angle by
    // half a turn: raw 0x0400 becomes 0xC00, which is 270 degrees. The player's facing is taken
    // without that turn, so 0x0400 there is 90.
    scene.cameraDegrees = ((scene.cameraRaw & 0xFFF) ^ 0x800) * 360.0 / 4096.0;
    scene.facingDegrees = scene.player ? (scene.player->facing & 0xFFF) * 360.0 / 4096.0 : 0.0;
    const bool arena = scene.area == kArenaArea;
    // Outside the arena its tables are not read, and a null dropper matches no row further down.
    const ActorRow* dropper = arena ? droppingEnemy(scene) : nullptr;

    Report report;
    report.area = scene.area;
    report.rows = scene.rows.size();
    std::string& text = report.text;
    text += format("Kestrava - actor list (F10) - %s - %s game - area %03X (%u in quicksave.ini)\n", localTime.c_str(),
                   "SLUS-28514", scene.area, scene.area);
    if (const ActorRow* p = scene.player) {
        text += format("Player: actor %08X at x=%.1f y=%.1f z=%.1f, height %.0f units, life %d/%d, facing raw %04X, "
                       "camera raw %04X\n",
                       p->actor, p->x, p->y, p->z, p->height, p->lifeA, p->lifeB, p->facing, scene.cameraRaw);
    } else {
        text += "No player in the scene (menu, film or loading): no distances or directions.\n";
    }
    text += "Distances are in game units, flat on the ground (the player's height above is in the same units).\n";
    text += "\"screen\" = as you see it: ahead = into the screen, left/right = screen left/right.\n";
    text += "\"player\" = from where the player's body faces.\n";
    text += "\"dy\" = height difference from the player.\n\n";

    for (const ActorRow& row : scene.rows) {
        if (row.group != 4 || row.id != 34) continue;
        report.rudisFound = true;
        // A weapon that names itself as its holder counts as free, just like one with no holder.
        const bool free = row.holder == 0 || row.holder == row.actor;
        // The string made for the held case lives until this whole statement ends, so its c_str()
        // is still valid while format uses it.
        text += format("RUDIS: actor %08X at x=%.1f y=%.1f z=%.1f, %s", row.actor, row.x, row.y, row.z,
                       free ? "free, lying in the scene" : ("held by " + scene.holderText(row.holder)).c_str());
        text += scene.distanceText(row.x, row.y, row.z);
        if (arena) {
            text += (row.flag & 0x04) && (row.cond & 1)
                        ? ", its on-screen marker can show (when it is in view and not behind a wall)"
                        : ", the game does not mark it on screen now";
        }
        text += "\n";
    }
    if (arena && !report.rudisFound) {
        text += "RUDIS: not created yet. In this arena the game makes it appear where one enemy dies";
        if (dropper) {
            text += format(": %s, actor %08X at x=%.1f y=%.1f z=%.1f, life %d/%d", actorName(*dropper).c_str(),
                           dropper->actor, dropper->x, dropper->y, dropper->z, dropper->lifeA, dropper->lifeB);
            text += scene.distanceText(dropper->x, dropper->y, dropper->z) + ".\n";
        } else {
            text += " (number 7 of a later group of enemies): that enemy is not in the scene now, it should come later.\n";
        }
    }
    if (arena) text += goalZones(scene);
    if (!arena && !report.rudisFound) text += "RUDIS: not in this scene (the game uses it in area 089).\n";

    text += "\n  # list address  group   id type kind set  name                              x         y         z     "
            "dist screen       player        dy   life    state\n";
    int number = 0;
    for (const ActorRow& row : scene.rows) {
        std::string distance = kNoDistance;
        // The player is told apart by address, not by content. Its own row, and every row when
        // there is no player, keeps the dashes; this test also keeps bearingOf from using a null
        // player.
        if (scene.player && &row != scene.player) {
            const Bearing b = scene.bearingOf(row.x, row.y, row.z);
            distance = format("%9.0f %-12s %-12s %5.0f", b.distance, b.screen, b.player, b.dy);
        }
        const std::string life = hasLife(row.group) ? format("%d/%d", row.lifeA, row.lifeB) : "-";
        std::string state;
        if (row.group == 4) {
            state = row.holder == 0 || row.holder == row.actor ? "free" : "held by " + scene.holderText(row.holder);
        }
        if (&row == dropper) state += "LEAVES THE RUDIS WHEN IT DIES";
        if (row.flag & 0x08) state += state.empty() ? "being removed" : ", being removed";
        const std::string raw = format(" [flag %02X cond %llX disp %02X fade %02X]", row.flag,
                                       static_cast<unsigned long long>(row.cond), row.disp, row.fade);
        // The set is printed as file type, then number, so 3.7 is number 7 of group 3, the two
        // values that droppingEnemy compares.
        text += format("%3d %4d %08X %-7s %02X   %02X   %02X %d.%-2d %-28s %9.1f %9.1f %9.1f %s %7s %s%s\n", ++number,
                       row.list, row.actor, groupName(row.group), row.id, row.type, row.kind, row.setFileType, row.setNo,
                       actorName(row).c_str(), row.x, row.y, row.z, distance.c_str(), life.c_str(), state.c_str(),
                       raw.c_str());
    }
    text += "\nset = mSet_file_type.mSet_no (its place in the area's set files); flag = mBe_flag (08 = being removed), "
            "cond = mCondition, disp = mDisp_status, fade = mFade_alpha:\n";
    text += "raw values for mods, their meaning is not all known. Names with \"?\" are guesses from the names of the "
            "game's functions.\n";
    return report;
}

std::string timestampedName(const char* pattern) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char buffer[128];
    // strftime gives 0 when the text doesn't fit in the buffer, whose content is then undefined,
    // so it must not be returned.
    if (!localtime_r(&now, &local) || std::strftime(buffer, sizeof(buffer), pattern, &local) == 0) {
        return "unknown-time";
    }
    return buffer;
}

// Writes the same text to two relative paths, so both land under the current directory. The two
// writes are independent: the copy is tried even when attori.txt fails, and each failure is
// printed with its own reason.
void writeReport(uint8_t* rdram) {
    const Report report = buildReport(rdram, timestampedName("%Y-%m-%d %H:%M:%S"));
    std::string why, copyWhy;
    const bool written = checked_file::replace("attori.txt", report.text, &why);
    std::error_code error;
    // The error is not looked at here, and this overload doesn't throw it: without the folder the
    // copy below fails and is reported there.
    std::filesystem::create_directories("actor-lists", error);
    // The name is exact to the second, so two reports within one second share a file name. The
    // clock is read again here, so it can differ from the time in the header.
    const std::filesystem::path copy =
        std::filesystem::path("actor-lists") / ("attori_" + timestampedName("%Y%m%d_%H%M%S") + ".txt");
    const bool copied = checked_file::replace(copy, report.text, &copyWhy);
    if (written) {
        std::printf("[vek] F10: %zu actors written to attori.txt (area %03X%s)\n", report.rows, report.area,
                    report.rudisFound ? ", the rudis is in the list" : "");
    } else {
        std::printf("[vek] F10: attori.txt could not be written (%s; %zu actors, area %03X)\n", why.c_str(),
                    report.rows, report.area);
    }
    if (!copied) std::printf("[vek] F10: %s could not be written (%s)\n", copy.string().c_str(), copyWhy.c_str());
    std::fflush(stdout);
}

// After this, setup must run again before onFrame, which would otherwise call an empty savedSwap.
void resetForTest() {
    savedSwap = nullptr;
    f10 = hotkeys::KeyEdge{};
}

// The old entry is taken before it is replaced, because onFrame has to pass each call on to it.
// The hook goes in even with the switch off; onFrame then only passes the call through.
void setup(PS2Runtime* runtime) {
    savedSwap = runtime->entryToWrap(kBufferSwap);
    runtime->replaceGuestFunction(kBufferSwap, &onFrame);
    std::printf("[vek] F10 actor list: %s\n", switchOn() ? "on (VEK_ACTORS=1)" : "off (launcher: DEBUG, ACTOR LIST)");
    std::fflush(stdout);
}

void onFrame(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    // The tests stop at the first that fails, so with the switch off or no window the key is not
    // looked at and f10 is not updated.
    if (ctx->pc == kBufferSwap && switchOn() && hotkeys::windowPresent() &&
        f10.pressedNow(hotkeys::keyHeld(media::key::F10))) {
        writeReport(rdram);
    }
    // Runs on every call, whatever the tests above gave, or the game's own swap would be lost. It
    // comes after the report, which thus sees guest memory as it was before the swap.
    savedSwap(rdram, ctx, runtime);
}

}  // namespace ActorList

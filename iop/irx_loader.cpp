// Module loading: reading the image, placing and relocating it, the argument
// vector, the start call and the module record.

#include "iop/irx_loader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "iop/emulator_impl.h"
#include "iop/host.h"

namespace kovu::iop::detail {

namespace {

// Turns a host file or a buffer in EE memory into a started IOP module. loadModule and
// loadModuleBuffer each obtain the complete image and pass it to loadIrxModule, which places it,
// builds the argument vector in IOP memory, runs the entry function and then files the record
// under a new id. A failed load returns with answered true and no module id set. The arena
// position, the list of fixed images and the id counter carry over from one load to the next.
uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The arguments of a load: each 0 byte ends one, the bytes after the last 0
// form a last one, and a 0 at the very end adds none.
std::vector<std::string> splitArguments(const uint8_t* args, int32_t length) {
    std::vector<std::string> out;
    if (args == nullptr || length <= 0) return out;
    std::string current;
    for (int32_t i = 0; i < length; ++i) {
        if (args[i] == 0) {
            out.push_back(current);
            current.clear();
        } else {
            current.push_back(char(args[i]));
        }
    }
    // The bytes 'a', 0, 'b' give "a" and "b"; 'a', 0, 0 gives "a" and an empty argument.
    if (args[length - 1] != 0) out.push_back(current);
    return out;
}

}  // namespace

std::string_view moduleNameOf(std::string_view path) {
    const size_t cut = path.find_last_of("/\\:");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::optional<std::vector<uint8_t>> loadElfFromHost(IopHost& host, std::string_view path) {
    const std::string hostPath = host.resolveHostPath(path);
    if (hostPath.empty()) return std::nullopt;
    const uint64_t handle = host.openHostFile(hostPath);
    if (handle == 0) return std::nullopt;
    std::optional<std::vector<uint8_t>> image;
    uint64_t size = 0;
    // A failed check here falls through to the close below, so the handle is released on failure
    // as well. A short read counts as failure, since a partial image must not reach relocate.
    if (host.hostFileSize(handle, size) && size >= 1 && size <= kMaxIrxFileSize) {
        std::vector<uint8_t> bytes(size);
        size_t count = 0;
        if (host.readHostFile(handle, 0, bytes.data(), bytes.size(), count) && count == bytes.size()) {
            image = std::move(bytes);
        }
    }
    host.closeHostFile(handle);
    return image;
}

// EE memory carries no file length, so the length is derived from the ELF itself: the header
// locates the tables, and the tables give the furthest byte that a section or segment uses.
std::optional<std::vector<uint8_t>> loadElfFromGuest(IopHost& host, uint32_t eeAddress) {
    uint8_t header[52];
    if (!host.readGuest(eeAddress, header, sizeof(header)) || !isMipsElfHeader(header, sizeof(header))) {
        return std::nullopt;
    }
    const uint64_t phoff = u32(header + 28), shoff = u32(header + 32);
    const uint64_t phentsize = u16(header + 42), phnum = u16(header + 44);
    const uint64_t shentsize = u16(header + 46), shnum = u16(header + 48);
    // The sums are 64-bit, so large header fields cannot wrap past the size check. A section table
    // at 0x3000 with 10 entries of 40 bytes ends at 0x3190.
    const uint64_t tables = std::max(shoff + shnum * shentsize, phoff + phnum * phentsize);
    if (tables > kMaxIrxFileSize) return std::nullopt;
    std::vector<uint8_t> bytes(std::max<uint64_t>(tables, 52));
    if (!host.readGuest(eeAddress, bytes.data(), bytes.size())) return std::nullopt;

    uint64_t end = tables;
    // A 32-bit section header has 40 bytes. With smaller entries the field reads below could run
    // past the end of the table, so such a table is passed over.
    if (shentsize >= 40) {
        for (uint64_t i = 0; i < shnum; ++i) {
            const uint8_t* s = bytes.data() + shoff + i * shentsize;
            // Type 8 is SHT_NOBITS (.bss): it has a size but no bytes in the file, so counting it
            // would read too far.
            if (u32(s + 4) != 8) end = std::max<uint64_t>(end, uint64_t(u32(s + 16)) + u32(s + 20));
        }
    }
    if (phentsize >= 32) {
        for (uint64_t i = 0; i < phnum; ++i) {
            const uint8_t* p = bytes.data() + phoff + i * phentsize;
            end = std::max<uint64_t>(end, uint64_t(u32(p + 4)) + u32(p + 16));
        }
    }
    if (end > kMaxIrxFileSize) return std::nullopt;
    // The buffer so far ends with the tables. When section or segment data lies beyond them, the
    // image is read again from its start at the full length.
    if (end > bytes.size()) {
        bytes.resize(end);
        if (!host.readGuest(eeAddress, bytes.data(), bytes.size())) return std::nullopt;
    }
    return bytes;
}

IopModuleLoadResult IopEmulator::Impl::loadModule(std::string_view path, const uint8_t* args, int32_t argsLength) {
    std::optional<std::vector<uint8_t>> image = loadElfFromHost(*host, path);
    if (!image) {
        log(kIopLogWarning, "[IOP] failed to open IRX '" + std::string(path) + "'");
        IopModuleLoadResult failed;
        failed.answered = true;
        return failed;
    }
    return loadIrxModule(std::string(path), *image, args, argsLength);
}

IopModuleLoadResult IopEmulator::Impl::loadModuleBuffer(uint32_t eeAddress, const uint8_t* args, int32_t argsLength) {
    std::optional<std::vector<uint8_t>> image = loadElfFromGuest(*host, eeAddress);
    if (!image) {
        IopModuleLoadResult failed;
        failed.answered = true;
        return failed;
    }
    char path[32];
    // The longest result, with 8 hex digits, takes 18 bytes with its terminator. It has no path
    // separator, so moduleNameOf returns it whole as the module name.
    std::snprintf(path, sizeof(path), "buffer@0x%x", eeAddress);
    return loadIrxModule(path, *image, args, argsLength);
}

IopModuleLoadResult IopEmulator::Impl::loadIrxModule(const std::string& path, const std::vector<uint8_t>& image,
                                                     const uint8_t* args, int32_t argsLength) {
    IopModuleLoadResult result;
    result.answered = true;
    const IrxRelocationResult placed = relocate(image, memory, moduleArenaNext, fixedImages);
    // This is taken over before the status is looked at, so relocate has to fill nextArena for a
    // refused image too; the default 0 would move the arena to address 0.
    moduleArenaNext = placed.nextArena;
    switch (placed.status) {
        case IrxStatus::Loaded: break;
        case IrxStatus::ArenaExhausted: log(kIopLogError, "[IOP] module arena exhausted"); return result;
        case IrxStatus::NotMipsElf: log(kIopLogError, "[IOP] rejected invalid/non-MIPS IRX ELF"); return result;
        case IrxStatus::NotPlaceable:
            if (!placed.problem.empty()) log(kIopLogError, "[IOP] refused IRX '" + path + "': " + placed.problem);
            return result;
    }
    if (!placed.allRelocationsSupported) log(kIopLogWarning, "[IOP] one or more IRX relocations were unsupported");
    if (placed.relocationsOutsideImage != 0) {
        char text[128];
        std::snprintf(text, sizeof(text), "[IOP] refused %u IRX relocations that would patch outside the module image",
                      placed.relocationsOutsideImage);
        log(kIopLogWarning, text);
    }

    IopModuleRecord record;
    // Ids are used up only by images that were placed; the refusals above return before this
    // point.
    record.id = nextModuleId++;
    record.path = path;
    record.name = std::string(moduleNameOf(path));
    record.base = placed.base;
    record.size = placed.size;
    record.entry = placed.entry;
    record.gp = placed.gp;

    // The argument vector: the path, then the arguments, as strings followed
    // by the argv words and a zero word.
    std::vector<std::string> strings{path};
    for (std::string& argument : splitArguments(args, argsLength)) strings.push_back(std::move(argument));
    std::vector<uint32_t> offsets;
    uint64_t stringBytes = 0;
    for (const std::string& s : strings) {
        // Each offset counts the terminators of the strings before it. The path "a.irx" with the
        // argument "x" gives offsets 0 and 6 and 8 string bytes, so argv starts at 8 and the block
        // takes 8 + 2 * 4 + 4 = 20 bytes.
        offsets.push_back(uint32_t(stringBytes));
        stringBytes += s.size() + 1;
    }
    // The argv words need 4-byte alignment for write32 to store them as whole words.
    const uint64_t stringsSize = (stringBytes + 3) & ~uint64_t(3);
    uint32_t argc = uint32_t(strings.size());
    const uint64_t blockSize = stringsSize + 4 * uint64_t(argc) + 4;
    const uint32_t block = blockSize <= 0xFFFFFFFFu ? memory.allocIopBlock(uint32_t(blockSize), 16) : 0;
    uint32_t argv = 0;
    if (block != 0) {
        for (size_t i = 0; i < strings.size(); ++i) {
            memory.writeBlock(block + offsets[i], strings[i].c_str(), uint32_t(strings[i].size() + 1));
        }
        argv = block + uint32_t(stringsSize);
        for (uint32_t i = 0; i < argc; ++i) {
            memory.write32(argv + 4 * i, block + offsets[i]);
            noteInterruptRequest();
        }
        memory.write32(argv + 4 * argc, 0);
        noteInterruptRequest();
    } else {
        // Without a block the module is still started, with argc 0 and argv 0.
        argc = 0;
    }

    // The entry runs before the record enters modules, so a lookup there during the start does not
    // find this module.
    const uint32_t started = callFunction(record.entry, argc, argv, 0, 0, record.gp, kDefaultBudget);
    // The argument block lives only for the start call, so a module that needs its arguments later
    // has to copy them.
    if (block != 0) memory.freeIopBlock(block);

    result.moduleId = record.id;
    result.startResult = int32_t(started);
    char text[160];
    // The text is formatted before the emplace below, which moves the record away.
    std::snprintf(text, sizeof(text), "[IOP] loaded IRX id=%d entry=0x%x base=0x%x start=%d", record.id, record.entry,
                  record.base, result.startResult);
    modules.emplace(record.id, std::move(record));
    log(kIopLogInfo, text);
    publish(true);
    return result;
}

}  // namespace kovu::iop::detail

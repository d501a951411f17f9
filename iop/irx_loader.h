#pragma once
// Reading an IRX image whole, from a host file (through IopHost) or from EE
// memory, before it is placed (irx_image.h). Both refuse images over 64 MB.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kovu::iop {
class IopHost;
}

namespace kovu::iop::detail {

std::optional<std::vector<uint8_t>> loadElfFromHost(IopHost& host, std::string_view path);
// A disc (cdrom0:) path read from the disc image the run names, when it
// names one; nothing for any other path or when the image lacks the file.
std::optional<std::vector<uint8_t>> loadElfFromDiscImage(IopHost& host, std::string_view path);
std::optional<std::vector<uint8_t>> loadElfFromGuest(IopHost& host, uint32_t eeAddress);

// The part of a module path after its last '/', '\' or ':'.
std::string_view moduleNameOf(std::string_view path);

}  // namespace kovu::iop::detail

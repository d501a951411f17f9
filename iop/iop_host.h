#pragma once
// The one interface by which everything on the IOP side reaches the EE side
// and the host. Its operations arrive with the IOP bridge; until then it is
// only the base that PS2IopHostAdapter implements.

namespace kovu::iop {

class IopHost {
public:
    virtual ~IopHost() = default;
};

}  // namespace kovu::iop

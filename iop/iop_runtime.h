#pragma once
class PS2IopHostAdapter;

namespace kovu::iop {

// The IOP side: module registry, high-level services and the IOP emulator.
class IopRuntime {
public:
    explicit IopRuntime(PS2IopHostAdapter& host) : host_(host) {}

private:
    PS2IopHostAdapter& host_;
};

}  // namespace kovu::iop

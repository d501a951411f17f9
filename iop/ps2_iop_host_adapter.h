#pragma once
class PS2Runtime;

// The EE side's implementation of the IOP host interface.
class PS2IopHostAdapter {
public:
    explicit PS2IopHostAdapter(PS2Runtime& runtime) : runtime_(runtime) {}

private:
    PS2Runtime& runtime_;
};

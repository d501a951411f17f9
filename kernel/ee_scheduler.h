#pragma once
class PS2Runtime;

// Runs every guest EE thread on the game thread.
class EeScheduler {
public:
    explicit EeScheduler(PS2Runtime& runtime) : runtime_(runtime) {}
    void requestStop() {}
    bool consumeCycles(unsigned) { return false; }

private:
    PS2Runtime& runtime_;
};

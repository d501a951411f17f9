// The guest's INTC and DMAC interrupt handlers: registration with an order
// key, per-handler enabling and the controllers' cause masks. Delivery of a
// cause (EeScheduler::raiseInterrupt) runs the enabled handlers in ascending
// key order: those added at the tail, the most recent first, then those added
// at the head, the earliest first.

#include "kernel/ee_scheduler.h"
#include "kernel/kernel_object_ids.h"

namespace {
constexpr uint32_t kLastMaskedCause = 31;
}

int32_t EeScheduler::addInterruptHandler(EeInterruptController controller, uint32_t cause, uint32_t handler,
                                         bool next, uint32_t argument, uint32_t gp, uint32_t sp) {
    EeInterruptControllerState& state = objects_.controller(controller);
    const int32_t id = allocateKernelObjectId(state.handlers, state.nextHandlerId);
    if (id < 0) return id;
    const int32_t orderKey = next ? ++state.headOrder : --state.tailOrder;
    state.handlers[id] = EeInterruptHandler{id, cause, handler, argument, gp, sp, true, orderKey};
    publishSnapshot();
    return id;
}

int32_t EeScheduler::removeInterruptHandler(EeInterruptController controller, uint32_t cause, int32_t id) {
    EeInterruptControllerState& state = objects_.controller(controller);
    const auto it = state.handlers.find(id);
    if (it != state.handlers.end() && it->second.cause == cause) {
        state.handlers.erase(it);
        publishSnapshot();
    }
    return 0;
}

int32_t EeScheduler::enableInterruptHandler(EeInterruptController controller, int32_t id, bool enable) {
    EeInterruptControllerState& state = objects_.controller(controller);
    const auto it = state.handlers.find(id);
    if (it != state.handlers.end()) {
        it->second.enabled = enable;
        publishSnapshot();
    }
    return 0;
}

int32_t EeScheduler::setInterruptMask(EeInterruptController controller, uint32_t cause, bool enable) {
    if (cause > kLastMaskedCause) return 0;
    uint32_t& mask = objects_.controller(controller).causeMask;
    mask = enable ? (mask | (1u << cause)) : (mask & ~(1u << cause));
    publishSnapshot();
    return 0;
}

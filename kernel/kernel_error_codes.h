#pragma once
// The PS2 kernel's result codes, as the EE kernel calls answer them in v0.

#include <cstdint>

namespace kernel_error {

inline constexpr int32_t kGeneral = -1;              // bad arguments, no free id
inline constexpr int32_t kIllegalPriority = -403;
inline constexpr int32_t kIllegalMode = -405;        // event-flag wait mode
inline constexpr int32_t kIllegalThreadId = -406;
inline constexpr int32_t kUnknownThreadId = -407;
inline constexpr int32_t kUnknownSemaphore = -408;
inline constexpr int32_t kUnknownEventFlag = -409;
inline constexpr int32_t kThreadDormant = -413;
inline constexpr int32_t kThreadNotDormant = -414;
inline constexpr int32_t kThreadNotSuspended = -415;
inline constexpr int32_t kThreadNotWaiting = -416;
inline constexpr int32_t kWaitReleased = -418;       // released by ReleaseWaitThread
inline constexpr int32_t kSemaphoreZero = -419;
inline constexpr int32_t kSemaphoreOverflow = -420;
inline constexpr int32_t kConditionNotMet = -421;    // event-flag poll
inline constexpr int32_t kAlreadyWaited = -422;      // single-wait event flag with a waiter
inline constexpr int32_t kBitPatternZero = -423;
inline constexpr int32_t kObjectDeleted = -425;      // deleted while the thread waited

}  // namespace kernel_error

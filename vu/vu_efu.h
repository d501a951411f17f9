#pragma once
// The EFU operations of VU1 (lower second-table numbers 0x70-0x7E): each
// reads its lanes of fs through the float rule, computes P in single
// precision and places it in an EFU slot with the operation's latency.

#include <cstdint>

struct VuCore;

void executeEfu(VuCore& core, uint32_t number, uint32_t word);

// The series, in single precision in the order written.
float vuEfuArctangent(float t);
float vuEfuSine(float v);
// The exponential series and its fourth power; P is the reciprocal.
float vuEfuExpSeries(float v);

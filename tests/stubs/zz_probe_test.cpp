/*
 * Prints the x87 environment words and 1e100 formatted as a long double, without asserting
 * anything.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdint>
TEST(ZzProbe, X87) {
    struct { uint16_t cw, r1, sw, r2, tag, r3; uint32_t rest[4]; } env;
    asm volatile("fnstenv %0" : "=m"(env));
    // Undoes fnstenv's masking of the x87 exceptions.
    asm volatile("fldenv %0" : : "m"(env));
    volatile double d = 1e100;
    long double x = d;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%Lg", x);
    std::printf("PROBE cw=%04x sw=%04x tag=%04x value=%s\n", env.cw, env.sw, env.tag, buf);
}

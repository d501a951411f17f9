/* Integer division and multiplication at their edges (every case defined
   in C): signs, truncation toward zero, the extremes, 64-bit products. */

#define DIVIDE_INT_MIN (-2147483647 - 1)

/* Dividend and divisor pairs. DIVIDE_INT_MIN with -1 must stay out, because that quotient
   overflows and is undefined in C. */
static int divide_signed[][2] = {
    {7, 2}, {-7, 2}, {7, -2}, {-7, -2}, {DIVIDE_INT_MIN, 1}, {DIVIDE_INT_MIN, 3}, {DIVIDE_INT_MIN, -3},
    {2147483647, -1}, {-1, 2147483647}, {0, 5}, {123456789, -1000}, {DIVIDE_INT_MIN, DIVIDE_INT_MIN},
    {-2147483647, DIVIDE_INT_MIN}, {1, -1},
};

static unsigned divide_unsigned[][2] = {
    {0xFFFFFFFFu, 2u}, {0x80000000u, 0xFFFFFFFFu}, {5u, 7u}, {0xFFFFFFFFu, 0xFFFFFFFFu}, {1000000007u, 13u},
    {0xFFFFFFFFu, 1u}, {0xDEADBEEFu, 0x10000u},
};

/* Writes 28 + 14 + 52 = 94 words, so out needs at least that much room. */
unsigned run(unsigned *out) {
    unsigned n = 0;
    for (unsigned i = 0; i < sizeof(divide_signed) / sizeof(divide_signed[0]); i++) {
        int a = divide_signed[i][0], b = divide_signed[i][1];
        /* Truncation gives -7 / 2 = -3 with remainder -1, and 7 / -2 = -3 with remainder 1. */
        out[n++] = (unsigned)(a / b);
        out[n++] = (unsigned)(a % b);
    }
    for (unsigned i = 0; i < sizeof(divide_unsigned) / sizeof(divide_unsigned[0]); i++) {
        unsigned a = divide_unsigned[i][0], b = divide_unsigned[i][1];
        out[n++] = a / b;
        out[n++] = a % b;
    }
    for (unsigned i = 0; i + 1 < sizeof(divide_signed) / sizeof(divide_signed[0]); i++) {
        /* Widening one operand first makes the multiplication 64-bit. At i = 2, 7 * -2 gives words
           0xFFFFFFF2 and 0xFFFFFFFF. */
        long long product = (long long)divide_signed[i][0] * divide_signed[i + 1][1];
        out[n++] = (unsigned)product;
        out[n++] = (unsigned)((unsigned long long)product >> 32);
        /* The 7 is the row count of divide_unsigned and must change with it. */
        unsigned long long uproduct = (unsigned long long)divide_unsigned[i % 7u][0] * divide_unsigned[(i + 3u) % 7u][0];
        out[n++] = (unsigned)uproduct;
        out[n++] = (unsigned)(uproduct >> 32);
    }
    return n;
}

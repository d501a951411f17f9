/* Deep and wide recursion: Fibonacci, Ackermann, the towers of Hanoi with
   their moves recorded, and a mutual recursion. */

static unsigned recursion_fib(unsigned n) { return n < 2 ? n : recursion_fib(n - 1) + recursion_fib(n - 2); }

/* Each call lowers m, or keeps m and lowers n, so it ends. (2, 3) gives 9 and (3, 3) gives 61. */
static unsigned recursion_ackermann(unsigned m, unsigned n) {
    if (m == 0) return n + 1;
    if (n == 0) return recursion_ackermann(m - 1, 1);
    return recursion_ackermann(m - 1, recursion_ackermann(m, n - 1));
}

static unsigned recursion_hanoi(unsigned disks, unsigned from, unsigned to, unsigned via, unsigned *moves,
                                unsigned count) {
    if (disks == 0) return count;
    count = recursion_hanoi(disks - 1, from, via, to, moves, count);
    /* The 64 slots are reused, and multiplying by 7 makes the order of moves count. The first
       move, 1 to 2, stores 0x12. */
    moves[count % 64u] = moves[count % 64u] * 7u + (from << 4 | to);
    count++;
    return recursion_hanoi(disks - 1, via, to, from, moves, count);
}

static int recursion_is_odd(unsigned n);
static int recursion_is_even(unsigned n) { return n == 0 ? 1 : recursion_is_odd(n - 1); }
static int recursion_is_odd(unsigned n) { return n == 0 ? 0 : recursion_is_even(n - 1); }

unsigned run(unsigned *out) {
    out[0] = recursion_fib(20);
    out[1] = recursion_ackermann(2, 3);
    out[2] = recursion_ackermann(3, 3);
    /* The slots must start at 0 because each move mixes in the old value. */
    for (unsigned i = 0; i < 64; i++) out[8 + i] = 0;
    /* Ten disks take 2^10 - 1 = 1023 moves. */
    out[3] = recursion_hanoi(10, 1, 3, 2, out + 8, 0);
    out[4] = (unsigned)recursion_is_even(301);
    out[5] = (unsigned)recursion_is_odd(301);
    return out[0] + out[2] + out[3];
}

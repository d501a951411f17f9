/* Checksums over a constant table and over bytes built from it: CRC-32 with
   a table made at run time, Adler-32, and a sum of signed bytes. */

static const unsigned char checksum_table[64] = {
    0x00, 0x7F, 0x80, 0xFF, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x01, 0x23, 0x45, 0x67,
    0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10, 0x0F, 0x1E, 0x2D, 0x3C,
    0x4B, 0x5A, 0x69, 0x78, 0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0, 0x11, 0x22, 0x33, 0x44,
    0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00, 0x80, 0x81, 0x7E, 0x7F,
};

/* Stays all zero until checksum_make_crc_table runs, so that call must come before any CRC. */
static unsigned checksum_crc_table[256];
static unsigned char checksum_bytes[2048];

static void checksum_make_crc_table(void) {
    for (unsigned n = 0; n < 256; n++) {
        unsigned c = n;
        /* Works on the low bit first, using the bit-reversed CRC-32 polynomial. Entry 1 ends as
           0x77073096. */
        for (int k = 0; k < 8; k++) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        checksum_crc_table[n] = c;
    }
}

static unsigned checksum_crc32(const unsigned char *p, unsigned n) {
    unsigned c = 0xFFFFFFFFu;
    /* The low byte of c, mixed with the input byte, picks the entry, which replaces eight
       single-bit steps. */
    for (unsigned i = 0; i < n; i++) c = checksum_crc_table[(c ^ p[i]) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

static unsigned checksum_adler32(const unsigned char *p, unsigned n) {
    unsigned a = 1, b = 0;
    for (unsigned i = 0; i < n; i++) {
        /* Reducing at every byte keeps both sums below 65521, so they can't overflow and each fits
           in 16 bits. */
        a = (a + p[i]) % 65521u;
        b = (b + a) % 65521u;
    }
    return (b << 16) | a;
}

static int checksum_signed_sum(const signed char *p, unsigned n) {
    int sum = 0;
    /* Weights run from 1 to 7 and repeat. Byte 0x80 at index 2 counts as -128 * 3 = -384; read as
       unsigned it would add 384. */
    for (unsigned i = 0; i < n; i++) sum += p[i] * (int)(i % 7u + 1u);
    return sum;
}

unsigned run(unsigned *out) {
    checksum_make_crc_table();
    for (unsigned i = 0; i < sizeof(checksum_bytes); i++) {
        /* i >> 3 reaches 255 at the last index, so the 64-byte table is altered differently on
           each pass. */
        checksum_bytes[i] = (unsigned char)(checksum_table[i % 64u] ^ (i >> 3));
    }
    out[0] = checksum_crc32(checksum_table, sizeof(checksum_table));
    out[1] = checksum_crc32(checksum_bytes, sizeof(checksum_bytes));
    out[2] = checksum_adler32(checksum_bytes, sizeof(checksum_bytes));
    out[3] = (unsigned)checksum_signed_sum((const signed char *)checksum_table, sizeof(checksum_table));
    out[4] = checksum_crc_table[255];
    return out[1] ^ out[2];
}

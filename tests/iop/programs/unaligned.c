/* Word loads and stores at every byte offset through a packed structure,
   which the compiler turns into LWL/LWR and SWL/SWR pairs. */

struct unaligned_word {
    unsigned value;
} __attribute__((packed));

static unsigned char unaligned_source[160];
static unsigned char unaligned_target[160];

static unsigned unaligned_load(const unsigned char *p) { return ((const struct unaligned_word *)p)->value; }

static void unaligned_store(unsigned char *p, unsigned v) { ((struct unaligned_word *)p)->value = v; }

/* Copies words from any source offset to any target offset. */
static void unaligned_copy(unsigned char *to, const unsigned char *from, unsigned words) {
    for (unsigned i = 0; i < words; i++) unaligned_store(to + 4 * i, unaligned_load(from + 4 * i));
}

unsigned run(unsigned *out) {
    for (unsigned i = 0; i < sizeof(unaligned_source); i++) unaligned_source[i] = (unsigned char)(i * 37u + 11u);
    unsigned n = 0;
    unsigned mix = 0;
    for (unsigned from = 0; from < 4; from++) {
        for (unsigned to = 0; to < 4; to++) {
            for (unsigned i = 0; i < sizeof(unaligned_target); i++) unaligned_target[i] = 0xA5;
            unaligned_copy(unaligned_target + to, unaligned_source + from, 32);
            out[n++] = unaligned_load(unaligned_target + to);
            out[n++] = unaligned_load(unaligned_target + to + 125);
            out[n++] = unaligned_load(unaligned_target);
            out[n++] = unaligned_load(unaligned_target + 128);
            for (unsigned i = 0; i < sizeof(unaligned_target); i++) mix = mix * 33u + unaligned_target[i];
        }
    }
    return mix;
}

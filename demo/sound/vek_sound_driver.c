/* vek's own sound driver: an IRX module for the IOP that programs the SPU2
   as a game's driver would. It builds one looping ADPCM block holding one
   period of a sine, uploads it to sound memory through DMA channel 4, sets
   up core 0's reverb and routes core 0 through core 1 to the output.

   With the argument "tone" it keys on one voice at 1 kHz and returns; the
   voice plays until the SPU2 is reset. Without it, a thread of its own
   plays a short melody over and over on voices 0 and 1 in turn, so that a
   note's release runs to its end on one voice while the next note starts
   on the other. */

typedef unsigned short u16;
typedef unsigned int u32;

struct vek_thread_param {
    u32 attributes;
    u32 option;
    void (*entry)(void *argument);
    int stack_size;
    int priority;
};
extern int CreateThread(struct vek_thread_param *param);
extern int StartThread(int thread, void *argument);
extern int DelayThread(int microseconds);

#define SPU2_REG(offset) (*(volatile u16 *)(0x1F900000u + (offset)))
#define IOP_REG32(address) (*(volatile u32 *)(address))

#define CORE(core) ((core) * 0x400u)
#define VOICE(n) (16u * (n))
#define VOICE_ADDRESS(n) (0x1C0u + 12u * (n))
#define VOLUMES(core) ((core) == 0 ? 0x760u : 0x788u)

#define TONE_ADDRESS 0x5000u   /* halfwords */
#define REVERB_START 0x70000u  /* halfwords; the work area runs to 0x7FFFF */

/* One period of a sine in 28 nibbles, played at shift 1: peaks of 14,336. */
static const signed char sine_nibbles[28] = {0,  2,  3,  4,  5,  6,  7,  7,  7,  6,  5,  4,  3,  2,
                                             0, -2, -3, -4, -5, -6, -7, -7, -7, -6, -5, -4, -3, -2};
static u16 tone_block[8] __attribute__((aligned(16)));

/* PITCH for a frequency: 28 samples a period at 48 kHz, 0x1000 per sample. */
#define PITCH_OF(hz_times_100) ((u16)(((hz_times_100) * 7168u + 150000u) / 300000u))

static void set_pair(u32 offset, u32 value) {
    SPU2_REG(offset) = (u16)(value >> 16);
    SPU2_REG(offset + 2) = (u16)value;
}

static void upload_tone(void) {
    tone_block[0] = 0x0701; /* loop start, repeat and loop end: the block loops on itself; shift 1, filter 0 */
    for (int i = 0; i < 28; i++) tone_block[1 + i / 4] |= (u16)((sine_nibbles[i] & 0xF) << (4 * (i % 4)));

    SPU2_REG(CORE(0) + 0x1B0) = 0; /* no AutoDMA on core 0 */
    set_pair(CORE(0) + 0x1A8, TONE_ADDRESS);
    IOP_REG32(0x1F8010C0) = (u32)tone_block;   /* channel 4 address */
    IOP_REG32(0x1F8010C4) = (1u << 16) | 4u;   /* one block of 4 words */
    IOP_REG32(0x1F8010C8) = 0x01000201u;       /* start, from IOP memory to the SPU2 */
}

static void set_up_reverb(void) {
    static const u32 offsets[22] = {0x01F0, 0x0170, 0x1400, 0x1300, 0x1100, 0x1000, 0x0E00, 0x0D00,
                                    0x1380, 0x1280, 0x1200, 0x1180, 0x0C00, 0x0B00, 0x0A00, 0x0900,
                                    0x1280, 0x1380, 0x0800, 0x07F0, 0x0500, 0x04F0};
    static const u16 volumes[10] = {0x6000, 0x3000, 0x2800, 0x2400, 0x2000, 0x4000, 0x5000, 0x4000, 0x6000, 0x6000};
    set_pair(CORE(0) + 0x2E0, REVERB_START);
    SPU2_REG(CORE(0) + 0x33C) = (u16)(REVERB_START >> 16);
    for (int i = 0; i < 22; i++) set_pair(CORE(0) + 0x2E4 + 4u * (u32)i, offsets[i]);
    for (int i = 0; i < 10; i++) SPU2_REG(VOLUMES(0) + 0x14 + 2u * (u32)i) = volumes[i];
    SPU2_REG(VOLUMES(0) + 0x4) = 0x1800; /* EVOL */
    SPU2_REG(VOLUMES(0) + 0x6) = 0x1800;
    SPU2_REG(CORE(0) + 0x19A) = 0x8080; /* core on, reverb writes on */
}

static void set_up_mix(void) {
    /* Core 0: voices 0 and 1 dry to the output and wet to the reverb. */
    SPU2_REG(CORE(0) + 0x188) = 3;
    SPU2_REG(CORE(0) + 0x190) = 3;
    SPU2_REG(CORE(0) + 0x18C) = 3;
    SPU2_REG(CORE(0) + 0x194) = 3;
    SPU2_REG(CORE(0) + 0x198) = 0xF00;
    SPU2_REG(VOLUMES(0) + 0x0) = 0x3FFF;
    SPU2_REG(VOLUMES(0) + 0x2) = 0x3FFF;
    /* Core 1: core 0's output, through AVOL, to the frame. */
    SPU2_REG(CORE(1) + 0x198) = 0x00C;
    SPU2_REG(VOLUMES(1) + 0x8) = 0x7FFF;
    SPU2_REG(VOLUMES(1) + 0xA) = 0x7FFF;
    SPU2_REG(VOLUMES(1) + 0x0) = 0x3FFF;
    SPU2_REG(VOLUMES(1) + 0x2) = 0x3FFF;
}

static void set_voice(u32 n, u16 pitch, u16 adsr1, u16 adsr2) {
    SPU2_REG(CORE(0) + VOICE(n) + 0x0) = 0x3FFF;
    SPU2_REG(CORE(0) + VOICE(n) + 0x2) = 0x3FFF;
    SPU2_REG(CORE(0) + VOICE(n) + 0x4) = pitch;
    SPU2_REG(CORE(0) + VOICE(n) + 0x6) = adsr1;
    SPU2_REG(CORE(0) + VOICE(n) + 0x8) = adsr2;
    set_pair(CORE(0) + VOICE_ADDRESS(n), TONE_ADDRESS);
}

/* A short tune: C E G E, F A C' A, G E D C; frequencies × 100 and lengths in ms. */
static const u32 melody[][2] = {
    {52325, 220}, {65926, 220}, {78399, 220}, {65926, 220}, {69846, 220}, {88000, 220},
    {104650, 220}, {88000, 220}, {78399, 330}, {65926, 110}, {58733, 220}, {52325, 660},
};

/* Each note sounds for its length less 40 ms, then is keyed off; its
   release (~43 ms) outlasts the 40 ms to the next note, so the next note
   takes the other voice; the released one is keyed on again only after
   that next note too (at least 40 + 110 ms after its key-off), long after
   its release has ended. */
static void play_melody(void *argument) {
    (void)argument;
    for (;;) {
        for (unsigned i = 0; i < sizeof melody / sizeof melody[0]; i++) {
            const u32 voice = i & 1u;
            SPU2_REG(CORE(0) + VOICE(voice) + 0x4) = PITCH_OF(melody[i][0]);
            SPU2_REG(CORE(0) + 0x1A0) = (u16)(1u << voice); /* key on */
            DelayThread((int)(melody[i][1] * 1000u - 40000u));
            SPU2_REG(CORE(0) + 0x1A4) = (u16)(1u << voice); /* key off */
            DelayThread(40000);
        }
        DelayThread(1500000);
    }
}

int _start(int argc, char **argv) {
    upload_tone();
    set_up_mix();
    set_up_reverb();
    if (argc > 1 && argv[1][0] == 't') {
        set_voice(0, PITCH_OF(100000), 0x000F, 0x1FC0); /* instant attack, held */
        SPU2_REG(CORE(0) + 0x1A0) = 1;
        return 0;
    }
    /* 3 ms attack, decay to 0x5800, ~43 ms release */
    set_voice(0, PITCH_OF(52325), 0x188A, 0x1FCA);
    set_voice(1, PITCH_OF(52325), 0x188A, 0x1FCA);
    struct vek_thread_param thread = {0x02000000, 0, play_melody, 0x800, 40};
    int id = CreateThread(&thread);
    if (id > 0) StartThread(id, 0);
    return 0;
}

/* Two IOP threads that hand a turn back and forth through two semaphores,
   recording the order in which they ran. _start answers the record's
   address. */

struct pingpong_thread_param {
    unsigned attributes;
    unsigned option;
    void (*entry)(void *argument);
    int stack_size;
    int priority;
};

struct pingpong_sema_param {
    unsigned attributes;
    unsigned option;
    int initial;
    int maximum;
};

extern int CreateThread(struct pingpong_thread_param *param);
extern int StartThread(int thread, void *argument);
extern int CreateSema(struct pingpong_sema_param *param);
extern int SignalSema(int sema);
extern int WaitSema(int sema);

#define PINGPONG_ROUNDS 5

static int ping_sema, pong_sema;
/* Element 0 counts the entries and the tags follow from element 1, so ten records fill the array
   exactly. */
static volatile unsigned pingpong_log[2 * PINGPONG_ROUNDS + 1];

/* Takes no lock: the count is read and written back in separate steps, and only the semaphore
   turns keep the two threads apart. */
static void pingpong_record(unsigned tag) {
    unsigned n = pingpong_log[0];
    pingpong_log[n + 1] = tag;
    pingpong_log[0] = n + 1;
}

/* Waits on its own semaphore and signals the other, so the tags alternate: 0x100, 0x200, 0x101,
   0x201 and so on to 0x204. */
static void ping(void *argument) {
    (void)argument;
    for (unsigned i = 0; i < PINGPONG_ROUNDS; i++) {
        WaitSema(ping_sema);
        pingpong_record(0x100 + i);
        SignalSema(pong_sema);
    }
}

static void pong(void *argument) {
    (void)argument;
    for (unsigned i = 0; i < PINGPONG_ROUNDS; i++) {
        WaitSema(pong_sema);
        pingpong_record(0x200 + i);
        SignalSema(ping_sema);
    }
}

int _start(int argc, char **argv) {
    (void)argc;
    (void)argv;
    /* Both semaphores start at 0, so each thread blocks in its first wait. */
    struct pingpong_sema_param sema = {0, 0, 0, 1};
    ping_sema = CreateSema(&sema);
    pong_sema = CreateSema(&sema);
    struct pingpong_thread_param thread = {0, 0, ping, 0x800, 40};
    int first = CreateThread(&thread);
    thread.entry = pong;
    int second = CreateThread(&thread);
    StartThread(first, 0);
    StartThread(second, 0);
    /* Gives ping the first turn; without it neither thread would ever record anything. */
    SignalSema(ping_sema);
    /* Doesn't wait for the threads, so the record is complete once its count reads 10. */
    return (int)(unsigned long)pingpong_log;
}

/* An IRX module for the SIF tests: it registers an RPC server whose
   function upper-cases the data it is sent in place (its reply is its
   buffer), and sends one command to the EE with a payload after the
   16-byte header. */

extern int sceSifRegisterRpc(void *server, int sid, void *(*function)(int, void *, int), void *buffer,
                             void *second, void *secondBuffer, void *queue);
extern int sceSifSendCmd(int id, void *packet, int size, void *extra, void *destination, int extraSize);

static unsigned int server_record[16];
static unsigned char server_buffer[256];
static unsigned int packet[8];

static void *serve(int function, void *data, int size) {
    unsigned char *bytes = data;
    for (int i = 0; i < size; ++i) {
        if (bytes[i] >= 'a' && bytes[i] <= 'z') bytes[i] = (unsigned char)(bytes[i] - 'a' + 'A');
    }
    bytes[size] = (unsigned char)function;
    return 0;
}

int _start(int argc, char **argv) {
    (void)argc;
    (void)argv;
    sceSifRegisterRpc(server_record, 0x80000001, serve, server_buffer, 0, 0, 0);
    packet[4] = 0x76656B21; /* "!kev" little-endian: the payload */
    packet[5] = 42;
    sceSifSendCmd(0x80000010, packet, 32, 0, 0, 0);
    return 0;
}

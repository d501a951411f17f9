#include <cstdio>

int main(int argc, char** argv) {
    (void)argv;
    if (argc < 2) {
        std::fprintf(stderr, "uso: vek.exe <SLES_584.16> [immagine.iso] [secondi]\n");
        return 2;
    }
    return 0;
}

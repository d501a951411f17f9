/* An IRX module for the loader tests: pointers in its data (32-bit
   relocations), globals reached with high and low halves, a call to a
   local function (a jump relocation) and a call through an import stub. */

int vekmod_table[4] = {1, 2, 3, 4};
int *vekmod_pointers[2] = {&vekmod_table[1], &vekmod_table[3]};
char vekmod_message[] = "vek";

extern int testlib_twice(int value);

__attribute__((noinline)) static int sum_pointers(void) { return *vekmod_pointers[0] + *vekmod_pointers[1]; }

int _start(int argc, char **argv) {
    int value = sum_pointers() + argc * 100 + vekmod_message[1];
    if (argc > 1) value += argv[1][0];
    return value + testlib_twice(21);
}

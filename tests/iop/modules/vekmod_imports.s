# The import table of vekmod: library "testlib", version 1.1, one stub.
        .set noreorder
        .text
        .align 2
        .word 0x41e00000
        .word 0
        .word 0x00000101
        .ascii "testlib\0"
        .globl testlib_twice
testlib_twice:
        jr $ra
        addiu $0, $0, 0
        .word 0
        .word 0

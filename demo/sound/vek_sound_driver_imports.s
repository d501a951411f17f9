# The import table of vek's sound driver: thbase, version 1.1.
        .set noreorder
        .text
        .align 2
        .word 0x41e00000
        .word 0
        .word 0x00000101
        .ascii "thbase\0\0"
        .globl CreateThread
CreateThread:
        jr $ra
        addiu $0, $0, 4
        .globl StartThread
StartThread:
        jr $ra
        addiu $0, $0, 6
        .globl DelayThread
DelayThread:
        jr $ra
        addiu $0, $0, 33
        .word 0
        .word 0

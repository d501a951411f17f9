# The import tables of pingpong: thbase and thsemap, version 1.1.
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
        .word 0
        .word 0

        .word 0x41e00000
        .word 0
        .word 0x00000101
        .ascii "thsemap\0"
        .globl CreateSema
CreateSema:
        jr $ra
        addiu $0, $0, 4
        .globl SignalSema
SignalSema:
        jr $ra
        addiu $0, $0, 6
        .globl WaitSema
WaitSema:
        jr $ra
        addiu $0, $0, 8
        .word 0
        .word 0

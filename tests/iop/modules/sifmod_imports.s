# The import table of sifmod: library "sifcmd", version 1.1, two stubs.
        .set noreorder
        .text
        .align 2
        .word 0x41e00000
        .word 0
        .word 0x00000101
        .ascii "sifcmd\0\0"
        .globl sceSifSendCmd
sceSifSendCmd:
        jr $ra
        addiu $0, $0, 12
        .globl sceSifRegisterRpc
sceSifRegisterRpc:
        jr $ra
        addiu $0, $0, 17
        .word 0
        .word 0

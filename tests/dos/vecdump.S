// VECDUMP.COM, for the DOSBox-X test: appends the vectors of INT 1Bh, 23h and 24h (the
// ones WENDLO.COM sets), offset and segment, 12 bytes, to VECTORS.BIN. Run before and
// after a program, the two halves must match.
        .code16
        .section .startup, "ax"
        .globl  _start
_start:
        mov     $vectors, %di
        mov     $0x1B, %al
        call    note
        mov     $0x23, %al
        call    note
        mov     $0x24, %al
        call    note
        mov     $0x3D01, %ax        // open for writing, or create
        mov     $name, %dx
        int     $0x21
        jnc     1f
        mov     $0x3C00, %ax
        xor     %cx, %cx
        int     $0x21
        jc      9f
1:      mov     %ax, %bx
        mov     $0x4202, %ax        // to the end
        xor     %cx, %cx
        xor     %dx, %dx
        int     $0x21
        mov     $0x4000, %ax
        mov     $12, %cx
        mov     $vectors, %dx
        int     $0x21
        jc      9f
        mov     $0x3E00, %ax
        int     $0x21
        mov     $0x4C00, %ax
        int     $0x21
9:      mov     $0x4C01, %ax
        int     $0x21
// The vector of interrupt AL to (DI), DI moved on.
note:   mov     $0x35, %ah
        int     $0x21
        mov     %bx, (%di)
        mov     %es, 2(%di)
        add     $4, %di
        ret
vectors: .space 12
name:   .asciz  "VECTORS.BIN"

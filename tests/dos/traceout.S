// TRACEOUT.COM: writes what TRACE21.COM noted (vector 67h: a count word, then the notes)
// to TRACE.BIN: the count, then the notes.
        .code16
        .section .startup, "ax"
        .globl  _start
_start:
        mov     $0x3C00, %ax
        xor     %cx, %cx
        mov     $name, %dx
        int     $0x21
        jc      1f
        mov     %ax, %si            // the handle
        mov     $0x3567, %ax
        int     $0x21               // ES:BX = the count word
        mov     %es:(%bx), %cx
        add     $2, %cx
        mov     %bx, %dx
        mov     %si, %bx
        push    %ds
        push    %es
        pop     %ds
        mov     $0x4000, %ax
        int     $0x21
        pop     %ds
        mov     $0x3E00, %ax
        int     $0x21
        mov     $0x4C00, %ax
        int     $0x21
1:      mov     $0x4C01, %ax
        int     $0x21
name:   .asciz  "TRACE.BIN"

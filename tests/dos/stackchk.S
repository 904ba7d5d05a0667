// STACKCHK.COM, for the DOSBox test: stays resident and, at every program's exit (INT
// 21h function 4Ch), notes how deep the exiting program's stack went. WENDLO.COM's
// start-up paints the free space between .bss and the stack's top with A5h: above the
// first 16 painted bytes in a row, the first byte that is not A5h is the deepest the
// stack wrote. Run again, it writes the depth the last exit before it left, in bytes below
// FFFEh as four hex digits, to STACK.TXT (and stays only the first time).
#include "resident.inc"
        .code16
        .section .startup, "ax"
        .globl  _start
_start:
        jmp     .Lstart
old21:  .word   0, 0
mark:   .ascii  "STKCHK"            // before the depth word: the resident copy's
depth:  .word   0
handler:
        cmpb    $0x4C, %ah
        jne     4f
        push    %ax
        push    %cx
        push    %di
        push    %ds
        push    %ss
        pop     %ds
        mov     $0x100, %di
        xor     %cx, %cx            // painted bytes in a row
1:      cmpb    $0xA5, (%di)        // the first 16 in a row start the paint
        je      2f
        xor     %cx, %cx
        jmp     3f
2:      inc     %cx
        cmp     $16, %cx
        je      5f
3:      inc     %di
        cmp     $0xFFF0, %di
        jb      1b
5:      cmpb    $0xA5, (%di)        // the paint's end: the deepest byte the stack wrote
        jne     6f
        inc     %di
        cmp     $0xFFFE, %di
        jb      5b
6:      mov     $0xFFFE, %ax
        sub     %di, %ax
        mov     %ax, %cs:depth
        pop     %ds
        pop     %di
        pop     %cx
        pop     %ax
4:      ljmp    *%cs:old21
.Lresident_end:

.Lstart:
        mov     $0x3568, %ax        // vector 68h: the resident copy's depth word, if any
        int     $0x21
        mov     %bx, %di
        sub     $6, %di
        mov     $mark, %si
        mov     $6, %cx
        repe cmpsb
        je      .Lreport
        HOOK_21_AND_STAY 0x68, depth
.Lreport:
        mov     %es:(%bx), %ax
        mov     $digits+3, %di
        mov     $4, %cx
6:      mov     %al, %dl
        and     $15, %dl
        add     $'0', %dl
        cmp     $'9', %dl
        jbe     7f
        add     $7, %dl
7:      mov     %dl, (%di)
        dec     %di
        shr     $4, %ax
        loop    6b
        mov     $0x3C00, %ax
        xor     %cx, %cx
        mov     $name, %dx
        int     $0x21
        jc      8f
        mov     %ax, %bx
        mov     $0x4000, %ax
        mov     $4, %cx
        mov     $digits, %dx
        int     $0x21
        mov     $0x3E00, %ax
        int     $0x21
        mov     $0x4C00, %ax
        int     $0x21
8:      mov     $0x4C01, %ax
        int     $0x21
digits: .ascii  "0000"
name:   .asciz  "STACK.TXT"

// TRACE21.COM, for the DOSBox-X test: stays resident and notes, for every INT 21h call
// of function 3Dh (open) or 5Ch (lock and unlock), the function and AL, two bytes a
// call, up to 2048 calls. Vector 67h points at the note's count word, followed by the
// notes; TRACEOUT.COM writes them to TRACE.BIN.
        .code16
        .section .startup, "ax"
        .globl  _start
_start:
        jmp     .Linstall
old21:  .word   0, 0
count:  .word   0
notes:  .space  4096
handler:
        cmpb    $0x3D, %ah
        je      1f
        cmpb    $0x5C, %ah
        jne     2f
1:      push    %bx
        movw    %cs:count, %bx
        cmpw    $4096, %bx
        jae     3f
        movb    %ah, %cs:notes(%bx)
        movb    %al, %cs:notes+1(%bx)
        addw    $2, %cs:count
3:      pop     %bx
2:      ljmp    *%cs:old21
.Lresident_end:
.Linstall:
        mov     $0x3521, %ax
        int     $0x21
        mov     %bx, old21
        mov     %es, old21+2
        mov     $0x2521, %ax
        mov     $handler, %dx
        int     $0x21
        mov     $0x2567, %ax
        mov     $count, %dx
        int     $0x21
        mov     $((.Lresident_end - _start + 0x100 + 15) / 16), %dx
        mov     $0x3100, %ax
        int     $0x21

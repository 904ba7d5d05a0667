// TRACE21.COM, for the DOSBox-X test: stays resident and notes, for every INT 21h call
// of function 3Dh (open) or 5Ch (lock and unlock), the function and AL, two bytes a
// call, and after each 5Ch call FFh and what it answered (0, or the error in AL), up to
// 2048 notes. Vector 67h points at the notes' byte count, followed by the notes;
// TRACEOUT.COM writes them to TRACE.BIN.
#include "resident.inc"
        .code16
        .section .startup, "ax"
        .globl  _start
_start:
        jmp     .Linstall
old21:  .word   0, 0
count:  .word   0
notes:  .space  4096
// Notes BH, then BL.
note:   push    %si
        movw    %cs:count, %si
        cmpw    $4096, %si
        jae     1f
        movb    %bh, %cs:notes(%si)
        movb    %bl, %cs:notes+1(%si)
        addw    $2, %cs:count
1:      pop     %si
        ret
handler:
        cmpb    $0x3D, %ah
        je      1f
        cmpb    $0x5C, %ah
        je      2f
        ljmp    *%cs:old21
1:      push    %bx
        mov     %ax, %bx
        call    note
        pop     %bx
        ljmp    *%cs:old21
2:      push    %bx
        mov     %ax, %bx
        call    note
        pop     %bx
        pushf                       // the call, as INT makes it
        lcall   *%cs:old21
        push    %bx
        pushf
        mov     $0xFF00, %bx
        jnc     3f
        mov     %al, %bl
3:      call    note
        popf
        pop     %bx
        lret    $2                  // with the flags the call answered with
.Lresident_end:
.Linstall:
        HOOK_21_AND_STAY 0x67, count

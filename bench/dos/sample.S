// SAMPLE.COM, for bench/dos/profile.sh: stays resident and notes where the CPU is and
// which services are asked for while a program runs.
//
// - The timer is sped up sixteen times (291 interrupts a second); at each interrupt the
//   interrupted CS:IP is noted: an IP of a segment above this program's and below video
//   memory (the program being measured: nothing else runs) counts in the bin of IP/4,
//   anything else (the BIOS, DOS, this program) in `elsewhere`. Every sixteenth
//   interrupt goes on to the old handler, so the BIOS clock keeps time.
// - INT 21h calls are counted per function (AH), INT 10h calls per function, and INT
//   16h, 1Ah, 2Fh and 15h calls in all.
//
// Vector 67h points at a byte count, then the notes (TRACEOUT.COM writes them to
// TRACE.BIN): INT 21h's 256 counts, INT 10h's 256 counts, the INT 16h, 1Ah, 2Fh and 15h
// counts, `elsewhere` (all 32-bit), then 16384 16-bit bins.
        .code16
        .section .startup, "ax"
        .globl  _start
_start:
        jmp     .Linstall
old08:  .word   0, 0
old21:  .word   0, 0
old10:  .word   0, 0
old16:  .word   0, 0
old1a:  .word   0, 0
old2f:  .word   0, 0
old15:  .word   0, 0

timer:
        push    %bp
        mov     %sp, %bp
        push    %ax
        push    %bx
        mov     4(%bp), %ax         // the interrupted CS
        mov     %cs, %bx
        cmp     %bx, %ax
        jbe     1f
        cmp     $0xA000, %ax
        jae     1f
        mov     2(%bp), %bx         // the interrupted IP
        shr     $2, %bx
        shl     $1, %bx
        incw    %cs:bins(%bx)
        jmp     2f
1:      addl    $1, %cs:elsewhere
2:      incw    %cs:beat
        testw   $15, %cs:beat
        jz      3f
        mov     $0x20, %al          // the end of this interrupt, to the PIC
        out     %al, $0x20
        pop     %bx
        pop     %ax
        pop     %bp
        iret
3:      pop     %bx
        pop     %ax
        pop     %bp
        ljmp    *%cs:old08

dos:    push    %bx
        movzbw  %ah, %bx
        shl     $2, %bx
        addl    $1, %cs:calls21(%bx)
        pop     %bx
        ljmp    *%cs:old21
video:  push    %bx
        movzbw  %ah, %bx
        shl     $2, %bx
        addl    $1, %cs:calls10(%bx)
        pop     %bx
        ljmp    *%cs:old10
keys:   addl    $1, %cs:calls16
        ljmp    *%cs:old16
clock:  addl    $1, %cs:calls1a
        ljmp    *%cs:old1a
multiplex:
        addl    $1, %cs:calls2f
        ljmp    *%cs:old2f
system: addl    $1, %cs:calls15
        ljmp    *%cs:old15

// Notes the old vector of interrupt AL in (DI) and points it at DX.
hook:   push    %ax
        mov     $0x35, %ah
        int     $0x21
        mov     %bx, (%di)
        mov     %es, 2(%di)
        pop     %ax
        mov     $0x25, %ah
        int     $0x21
        ret

.Linstall:
        mov     $0x08, %al
        mov     $old08, %di
        mov     $timer, %dx
        call    hook
        mov     $0x21, %al
        mov     $old21, %di
        mov     $dos, %dx
        call    hook
        mov     $0x10, %al
        mov     $old10, %di
        mov     $video, %dx
        call    hook
        mov     $0x16, %al
        mov     $old16, %di
        mov     $keys, %dx
        call    hook
        mov     $0x1A, %al
        mov     $old1a, %di
        mov     $clock, %dx
        call    hook
        mov     $0x2F, %al
        mov     $old2f, %di
        mov     $multiplex, %dx
        call    hook
        mov     $0x15, %al
        mov     $old15, %di
        mov     $system, %dx
        call    hook
        mov     $0x2567, %ax
        mov     $bytes, %dx
        int     $0x21
        cli
        mov     $0x36, %al          // channel 0, both bytes, square wave
        out     %al, $0x43
        mov     $4096, %ax          // 65536 / 16
        out     %al, $0x40
        mov     %ah, %al
        out     %al, $0x40
        sti
        mov     $((.Lresident_end - _start + 0x100 + 15) / 16), %dx
        mov     $0x3100, %ax
        int     $0x21

// The notes last: the install code before them stays resident too, a few bytes.
beat:   .word   0
bytes:  .word   .Lnotes_end - notes
notes:
calls21: .space 1024
calls10: .space 1024
calls16: .long  0
calls1a: .long  0
calls2f: .long  0
calls15: .long  0
elsewhere: .long 0
bins:   .space  32768
.Lnotes_end:
.Lresident_end:

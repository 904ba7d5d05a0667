// MEMHOG.COM, for the memory test: stays resident with the free memory arranged as a
// 60 KB block followed by a guard block filled with A5h, the guard's segment left in
// interrupt vector 66h. The next .COM is loaded into the 60 KB block (the largest free
// one); GUARDCHK.COM then tells whether the guard's first 16 KB are intact.
        .code16
        .section .startup, "ax"
        .globl  _start
_start:
        push    %cs
        pop     %es
        mov     $0x4A00, %ax        // this program's block down to 4 KB
        mov     $0x0100, %bx
        int     $0x21
        jc      .Lfail
        mov     $0x4800, %ax        // the hole: 60 KB, for now
        mov     $3840, %bx
        int     $0x21
        jc      .Lfail
        mov     %ax, %si
        mov     $0x4800, %ax        // the guard: all the rest
        mov     $0xFFFF, %bx
        int     $0x21               // fails, with the largest block's size in BX
        mov     $0x4800, %ax
        int     $0x21
        jc      .Lfail
        mov     %ax, %es
        mov     %ax, %dx
        xor     %di, %di
        mov     $0x4000, %cx
        mov     $0xA5, %al
        cld
        rep stosb
        push    %ds
        mov     %dx, %ds            // vector 66h: guard:0000
        xor     %dx, %dx
        mov     $0x2566, %ax
        int     $0x21
        pop     %ds
        mov     %si, %es            // the hole is free again
        mov     $0x4900, %ax
        int     $0x21
        jc      .Lfail
        mov     $0x3100, %ax        // resident: 4 KB, and the guard stays allocated
        mov     $0x0100, %dx
        int     $0x21
.Lfail:
        mov     $0x4C01, %ax
        int     $0x21

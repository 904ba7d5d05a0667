// GUARDCHK.COM: ERRORLEVEL 0 when the first 16 KB of the guard block MEMHOG.COM left
// (its segment in vector 66h) still hold A5h, 1 when any byte changed. DOSBox itself
// starts every .COM with SP = FFFEh whatever the size of its block, and puts its start
// frame there (a zero word, CS, IP: six bytes below SS:0000h of the next segment): the
// program under test and this one are loaded at the same segment, so those six bytes,
// and only those, are not the program's doing.
        .code16
        .section .startup, "ax"
        .globl  _start
_start:
        // Loaded into the same 60 KB block: the stack moves low first, inside this
        // program's block.
        mov     $0x0400, %sp
        mov     $0x3566, %ax
        int     $0x21               // ES:BX = guard:0000
        mov     %cs, %ax            // DOSBox's frame: (CS - guard) * 16 + FFFAh in the guard
        mov     %es, %dx
        sub     %dx, %ax
        mov     $4, %cl
        shl     %cl, %ax
        add     $0xFFFA, %ax
        mov     %ax, %si
        mov     %bx, %di
        mov     $0x4000, %cx
1:      mov     %di, %ax
        sub     %si, %ax
        cmp     $6, %ax
        jb      2f                  // within the frame
        cmpb    $0xA5, %es:(%di)
        jne     .Lchanged
2:      inc     %di
        loop    1b
        mov     $0x4C00, %ax
        int     $0x21
.Lchanged:
        mov     $0x4C01, %ax
        int     $0x21

// WENDLO.COM's start-up and its few routines that must be assembly: the CPU check, the
// interrupt call every DOS and BIOS service goes through, the break and critical-error
// handlers, and the copies to and from memory outside the program's segment.
//
// A .COM runs in the tiny model: CS = DS = ES = SS, the image at offset 100h. The
// compiler's 16-bit code uses 32-bit operands and addresses and calls with 32-bit return
// addresses (calll/retl): a 386 or later.
        .code16
        .section .startup, "ax"
        .globl  _start
_start:
        // Before anything is pushed: DOS loads a .COM into any free block that holds its
        // file and sets SP to FFFEh whatever the block's size, so with less than 64 KB
        // free the stack, .bss and heap would lie over what follows the block (another
        // program's memory, or the memory chain). The block ends at the paragraph in PSP
        // offset 2; this code runs on 8086 instructions, as the CPU check does.
        mov     %cs, %ax
        mov     %ds:2, %dx
        sub     %ax, %dx
        cmp     $0x1000, %dx
        jae     .Lenough_memory
        mov     $4, %cl
        shl     %cl, %dx            // the block's bytes: below 64 K
        and     $0xFFFE, %dx
        mov     %dx, %sp            // the stack at the block's end, inside it
        mov     $.Lmemory_text, %si
        mov     $8, %di             // not enough memory
        jmp     .Lsay_and_exit
.Lenough_memory:
        // An 8086 keeps FLAGS bits 12-15 set, a 286 in real mode keeps them clear; only a
        // 386 or later lets them change.
        pushf
        pop     %ax
        mov     %ax, %cx
        and     $0x0FFF, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        and     $0xF000, %ax
        cmp     $0xF000, %ax
        je      .Lold_cpu
        mov     %cx, %ax
        or      $0xF000, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        test    $0xF000, %ax
        jz      .Lold_cpu
        push    %cx
        popf
        // The 16-bit code addresses the stack through ESP and EBP; DOS sets only SP.
        movzwl  %sp, %esp
        xorl    %ebp, %ebp
        // DOS loads only the file's bytes: .bss is zeroed here.
        cld
        mov     $__bss_start, %di
        mov     $__bss_end, %cx
        sub     %di, %cx
        xor     %al, %al
        rep stosb
        // The free space up to near the stack's top is painted with A5h, so that the
        // DOSBox test (STACKCHK.COM) can see how deep the stack went.
        mov     $__bss_end, %di
        mov     %sp, %cx
        sub     $0x40, %cx
        sub     %di, %cx
        mov     $0xA5, %al
        rep stosb
        calll   WendloDosMain       // runs the constructors and the program; never returns
        hlt

.Lold_cpu:
        mov     $.Lold_cpu_text, %si
        mov     $1, %di
        // The text at SI through the BIOS teletype, then the exit code in DI.
.Lsay_and_exit:
1:      lodsb
        test    %al, %al
        jz      2f
        mov     $0x0E, %ah          // BIOS teletype
        mov     $0x0007, %bx
        int     $0x10
        jmp     1b
2:      mov     %di, %ax
        mov     $0x4C, %ah
        int     $0x21
.Lold_cpu_text:
        .asciz  "WENDLO needs a 386 or later.\r\n"
.Lmemory_text:
        .asciz  "WENDLO needs 64 KB of free memory.\r\n"

        .text
// void DosInterrupt(int number, Registers* r): loads the registers (DS only when r->ds is
// not 0), raises interrupt `number`, reads them back (flags included; DS stays).
        .globl  DosInterrupt
DosInterrupt:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        push    %es
        movl    8(%ebp), %eax
        movb    %al, .Lint_number
        jmp     1f                  // the changed instruction is fetched anew
1:      movl    12(%ebp), %esi
        pushl   %esi                // the registers' place, for afterwards
        movw    26(%esi), %es
        movl    0(%esi), %eax
        movl    4(%esi), %ebx
        movl    8(%esi), %ecx
        movl    12(%esi), %edx
        movl    20(%esi), %edi
        push    %ds                 // the program's DS, kept across the call
        pushl   16(%esi)            // ESI's value
        cmpw    $0, 24(%esi)        // DS as asked, when asked
        je      2f
        movw    24(%esi), %ds
2:      popl    %esi
        .byte   0xCD                // int imm8
.Lint_number:
        .byte   0x00
        pop     %ds
        pushf
        pushl   %esi
        movl    6(%esp), %esi       // the registers' place (under ESI and FLAGS)
        movl    %eax, 0(%esi)
        movl    %ebx, 4(%esi)
        movl    %ecx, 8(%esi)
        movl    %edx, 12(%esi)
        movl    %edi, 20(%esi)
        popl    %eax
        movl    %eax, 16(%esi)
        pop     %ax
        movw    %ax, 28(%esi)
        movw    %es, 26(%esi)
        popl    %esi
        pop     %es
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

// uint32_t DosCall21(uint32_t ax, uint32_t bx, uint32_t cx, uint32_t dx, uint16_t* dxOut):
// INT 21h with AX, BX, CX and DX alone (DS, ES, SI, DI the program's); AX as it returns
// in the low 16 bits, bit 16 set when the carry was, and DX into *dxOut. The file calls'
// way: no registers' place to load from and store into.
        .globl  DosCall21
DosCall21:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        push    %ds
        push    %es
        movl    8(%ebp), %eax
        movl    12(%ebp), %ebx
        movl    16(%ebp), %ecx
        movl    20(%ebp), %edx
        int     $0x21
        pop     %es
        pop     %ds
        movl    24(%ebp), %ecx
        movw    %dx, (%ecx)
        movzwl  %ax, %eax
        jnc     1f
        orl     $0x10000, %eax
1:      popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

// Ctrl-C (INT 23h) and Ctrl-Break (INT 1Bh): noted for the program's interrupt points;
// the interrupted work goes on.
        .globl  WendloBreakHandler
WendloBreakHandler:
        movb    $1, %cs:WendloBreakFlag
        iret

// A critical error (INT 24h): the call fails (AL = 3), with no "Abort, Retry, Fail?" for
// an unattended run to wait on.
        .globl  WendloCriticalHandler
WendloCriticalHandler:
        mov     $3, %al
        iret

// void CopyFar(uint16_t toSegment, uint16_t toOffset, uint16_t fromSegment,
//              uint16_t fromOffset, uint16_t count)
        .globl  CopyFar
CopyFar:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %esi
        pushl   %edi
        push    %ds
        push    %es
        movw    8(%ebp), %es
        movw    12(%ebp), %di
        movw    20(%ebp), %si
        movw    24(%ebp), %cx
        movw    16(%ebp), %ds
        cld
        movw    %cx, %ax
        shrw    $2, %cx             // four bytes a move (a 4000-byte screen: 1000), then the rest
        rep movsl
        movw    %ax, %cx
        andw    $3, %cx
        rep movsb
        pop     %es
        pop     %ds
        popl    %edi
        popl    %esi
        popl    %ebp
        retl

// uint16_t CodeSegment(void)
        .globl  CodeSegment
CodeSegment:
        xorl    %eax, %eax
        movw    %cs, %ax
        retl

        .data
        .globl  WendloBreakFlag
WendloBreakFlag:
        .byte   0

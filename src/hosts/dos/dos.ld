/* WENDLO.COM: a flat image loaded at offset 100h of one 64 KB segment (CS = DS = ES = SS),
   with .bss, the heap (in .bss) and the stack after it. */
OUTPUT_FORMAT("elf32-i386")
ENTRY(_start)
/* 5 KB. The DOSBox test's fixtures go 2.5 KB deep at most (tests/dos/stackchk.S), and
   the test fails past 4 KB. */
STACK_BYTES = 0x1400;
SECTIONS
{
  . = 0x100;
  .text : { *(.startup) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  }
  .data : { *(.data .data.*) }
  __image_end = .;
  .bss (NOLOAD) : { __bss_start = .; *(.bss .bss.*) *(COMMON) __bss_end = .; }
  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.gnu*) }
}
ASSERT(__bss_end + STACK_BYTES <= 0xFFFE, "WENDLO.COM: image, .bss, heap and stack exceed the 64 KB segment")

# WENDLO.COM: the core with the DOS host, its start-up and its runtime, in one 64 KB
# segment, and its zip. Nothing else is built for DOS but the tests' and the bench's
# companions.
enable_language(ASM)
add_library(wendlo_dos_core OBJECT
  ${WENDLO_SMALL_CORE_SOURCES}
  src/hosts/dos/start.S
  src/hosts/dos/dos_services.cc
  src/hosts/dos/host_dos.cc
  src/hosts/dos/host_terminal.cc
  src/hosts/dos/runtime.cc
)
target_include_directories(wendlo_dos_core PUBLIC src ${PROJECT_BINARY_DIR}/generated)
target_link_libraries(wendlo_dos_core PUBLIC wendlo_warnings)
# NAME.elf and FILE.COM: the core and the start (app/dos_main.cc) built with `definitions`.
function(dos_program name file)
  add_executable(${name} src/app/dos_main.cc)
  target_compile_definitions(${name} PRIVATE ${ARGN})
  target_link_libraries(${name} PRIVATE wendlo_dos_core)
  target_link_options(${name} PRIVATE -Wl,-T,${PROJECT_SOURCE_DIR}/src/hosts/dos/dos.ld)
  set_target_properties(${name} PROPERTIES SUFFIX .elf LINK_DEPENDS ${PROJECT_SOURCE_DIR}/src/hosts/dos/dos.ld)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${name}> ${CMAKE_BINARY_DIR}/${file}
    VERBATIM)
endfunction()
dos_program(wendlo_dos WENDLO.COM)
# The bench's twin of WENDLO.COM (bench/dos/pass_rate.sh): the same program with its
# pauses over at once. A pause on DOS ends on a BIOS tick (55 ms), so a run's time with
# them moves by whole ticks; without them it is the work's.
dos_program(wendlo_dos_nopause NOPAUSE.COM WENDLO_PAUSES_OVER_AT_ONCE)
# A .COM beside WENDLO.COM, linked as it is: NAME.COM from the given sources.
function(dos_com name)
  add_executable(${name} ${ARGN})
  target_include_directories(${name} PRIVATE src)
  target_link_options(${name} PRIVATE -Wl,-T,${PROJECT_SOURCE_DIR}/src/hosts/dos/dos.ld)
  set_target_properties(${name} PROPERTIES SUFFIX .elf)
  string(TOUPPER ${name} file)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${name}> ${CMAKE_BINARY_DIR}/${file}.COM
    VERBATIM)
endfunction()
# The DOSBox test's companion: saves the screen a program left.
dos_com(savescr src/hosts/dos/start.S src/hosts/dos/savescr.cc)
# The DOS tests' companions: a resident program that leaves 60 KB free below a guard
# block, and the check of the guard; a resident tracer of INT 21h's opens and locks, and
# the dump of what it noted; the measure of how deep the stack went; the dump of the
# vectors the program sets.
foreach(tool memhog guardchk trace21 traceout stackchk vecdump)
  dos_com(${tool} tests/dos/${tool}.S)
endforeach()
# The DOS bench's programs (bench/dos): the least loop the pass is held against, built
# as WENDLO.COM is, and a resident sampler of where the CPU is and what it asks for.
dos_com(loop src/hosts/dos/start.S src/board/user_record.cc bench/dos/loop.cc)
dos_com(sample bench/dos/sample.S)
include(${PROJECT_SOURCE_DIR}/packaging/packaging.cmake)

cmake_minimum_required(VERSION 3.25)
# Fails when a file of src/ includes a header of a layer it may not use: the arrows of
# doc/architecture.md ("The layers"), which point down only. Every `#include "..."` of
# every source and header is checked against the table below, by the folder of the file
# and the folder of the header (hosts/* each a layer of its own).
#
# The unit tests (*_test.cc) are left out: each stands beside the code it tests and may
# reach past its layer for a fixture (testing/) or a whole run over it (the hosts' tests
# run the run's sequence on their host).
#
# Each layer, and the layers its files may include (its own always).
set(layers app run preview undo companions board toolkit env platform
    hosts/common hosts/posix hosts/windows hosts/dos testing)
set(allowed_app run preview undo companions board toolkit env platform
    hosts/common hosts/posix hosts/windows hosts/dos)
set(allowed_run board toolkit env platform)
set(allowed_preview companions board toolkit env platform)
set(allowed_undo companions board toolkit env platform)
set(allowed_companions board toolkit platform)
set(allowed_board toolkit platform)
set(allowed_toolkit platform)
set(allowed_env platform)
set(allowed_platform "")
set(allowed_hosts/common platform)
set(allowed_hosts/posix hosts/common platform)
set(allowed_hosts/windows hosts/common platform)
set(allowed_hosts/dos platform)
set(allowed_testing run preview undo companions board toolkit env platform
    hosts/common hosts/posix hosts/windows hosts/dos)
# Single files past their layer's arrows, each "file>header": the probes report on the
# status line; the hosts' command tails are the board's command tail.
set(sideways
  "env/multitasker.cc>toolkit/status_line.h"
  "env/sharing_policy.cc>toolkit/status_line.h"
  "hosts/posix/command_tail.cc>board/command_line.h"
  "hosts/windows/command_tail.cc>board/command_line.h")
# Headers at the top of their own layer, for the layers above alone: the run's order is
# included by the programs' starts and the tests' whole runs, never by the parts of the
# run it calls.
set(tops "run/run_sequence.h>run/run_sequence.cc")

get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/../src" ABSOLUTE)

function(layer_of path out)
  string(REGEX MATCH "^hosts/[^/]+/" hosts "${path}")
  if(hosts)
    string(REGEX REPLACE "/$" "" layer "${hosts}")
  else()
    string(REGEX MATCH "^[^/]+/" layer "${path}")
    string(REGEX REPLACE "/$" "" layer "${layer}")
  endif()
  if(NOT layer IN_LIST layers)
    set(layer "")
  endif()
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE ${root} ${root}/*.cc ${root}/*.h ${root}/*.S ${root}/*.h.in)
list(FILTER files EXCLUDE REGEX "_test\\.cc$")
set(wrong "")
set(count 0)
foreach(file IN LISTS files)
  layer_of("${file}" from)
  if(NOT from)
    list(APPEND wrong "${file} is in no layer")
    continue()
  endif()
  file(STRINGS ${root}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" name "${line}")
    math(EXPR count "${count} + 1")
    layer_of("${name}" to)
    if(NOT to)
      list(APPEND wrong "${file} includes \"${name}\", which names no layer")
    elseif(NOT to STREQUAL from AND NOT to IN_LIST allowed_${from} AND NOT "${file}>${name}" IN_LIST sideways)
      list(APPEND wrong "${file} (${from}) includes \"${name}\" (${to})")
    elseif(to STREQUAL from)
      foreach(top IN LISTS tops)
        string(REGEX REPLACE ">.*" "" header "${top}")
        if(name STREQUAL header AND NOT "${name}>${file}" IN_LIST tops)
          list(APPEND wrong "${file} includes \"${name}\", the top of ${to}")
        endif()
      endforeach()
    endif()
  endforeach()
endforeach()
if(wrong)
  list(JOIN wrong "\n  " wrong)
  message(FATAL_ERROR "Includes against the layers' order:\n  ${wrong}")
endif()
list(LENGTH files checked)
message(STATUS "${count} includes of ${checked} files checked")

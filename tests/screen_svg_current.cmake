# Draws the screen anew and compares it with the picture the README shows.
execute_process(COMMAND ${TOOL} ${OUT} RESULT_VARIABLE drawn)
if(NOT drawn EQUAL 0)
  message(FATAL_ERROR "screen_svg failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${COMMITTED} RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "doc/screen.svg is not the program's screen: run `cmake --build --preset default --target screenshot`")
endif()

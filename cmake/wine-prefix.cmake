# Makes the Wine prefix once, before any Windows program runs in it, so that programs started
# side by side do not each try to make it.
#
# Run as: cmake -DWINE=... -DWINESERVER=... -DPREFIX=... -P wine-prefix.cmake
foreach(var WINE WINESERVER PREFIX)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEDEBUG} -all)
set(ENV{WINEDLLOVERRIDES} mscoree,mshtml=)
if(EXISTS ${PREFIX}/system.reg)
  message(STATUS "Wine prefix ${PREFIX} is there")
  return()
endif()
execute_process(COMMAND ${WINE} wineboot --init RESULT_VARIABLE boot_result)
execute_process(COMMAND ${WINESERVER} --wait RESULT_VARIABLE wait_result)
if(NOT boot_result EQUAL 0 OR NOT EXISTS ${PREFIX}/system.reg)
  message(FATAL_ERROR "Wine could not make its prefix ${PREFIX} (wineboot: ${boot_result})")
endif()
message(STATUS "Wine prefix ${PREFIX} made")

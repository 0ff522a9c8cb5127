# The Windows suites: the stand-in host as Windows DLLs, the geometry-free test suites as
# 32-bit Windows programs, all run under Wine against the quenlar.dll that the Windows build
# ships (preset windows). That module is loaded as it is; this build makes no tool of its own.
# Built with the compilers of the posix thread model, whose C++ runtime has the std::mutex
# that GoogleTest needs on Windows; the shipped module keeps its own static runtime.
#
# Wine keeps its prefix (its Windows installation) inside the build tree; the first start
# makes it, so every Windows test needs the fixture that does that first.
if(NOT WIN32)
  message(FATAL_ERROR "QUENLAR_WINDOWS_SUITES is for the mingw-w64 build (preset windows-suites)")
endif()
set(QUENLAR_WINDOWS_MODULE ${PROJECT_SOURCE_DIR}/build/windows/quenlar.dll CACHE FILEPATH
  "the quenlar.dll that the Windows suites load (built by the preset windows)")
find_program(QUENLAR_OBJDUMP NAMES ${CMAKE_OBJDUMP} objdump REQUIRED)

find_program(QUENLAR_WINE NAMES wine)
find_program(QUENLAR_WINESERVER NAMES wineserver PATHS /usr/lib/wine)
if(NOT QUENLAR_WINE OR NOT QUENLAR_WINESERVER)
  message(FATAL_ERROR "QUENLAR_WINDOWS_SUITES needs Wine with its 32-bit part: as root, "
    "dpkg --add-architecture i386 && apt-get update && "
    "apt-get install -y --no-install-recommends wine wine32:i386")
endif()
set(QUENLAR_WINEPREFIX ${CMAKE_BINARY_DIR}/wine)
set(quenlar_wine_env WINEPREFIX=${QUENLAR_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${quenlar_wine_env} ${QUENLAR_WINE})

# Programs and the DLLs they load sit together; quenlar.dll stays where the build ships it.
set(QUENLAR_WINDOWS_BIN ${CMAKE_BINARY_DIR}/bin)
file(MAKE_DIRECTORY ${QUENLAR_WINDOWS_BIN})

# The stand-in, the tests and the runner share one C++ runtime, so that exceptions and
# standard containers cross between them; the tool itself keeps its static one.
foreach(runtime libstdc++-6.dll libgcc_s_dw2-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} has no ${runtime}")
  endif()
  file(COPY ${path} DESTINATION ${QUENLAR_WINDOWS_BIN})
endforeach()

include(${PROJECT_SOURCE_DIR}/standin/windows.cmake)

enable_testing()
add_test(NAME windows.wine_prefix
  COMMAND ${CMAKE_COMMAND} -DWINE=${QUENLAR_WINE} -DWINESERVER=${QUENLAR_WINESERVER}
          -DPREFIX=${QUENLAR_WINEPREFIX} -P ${CMAKE_CURRENT_LIST_DIR}/wine-prefix.cmake)
set_tests_properties(windows.wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 300)

include(${PROJECT_SOURCE_DIR}/tools/windows.cmake)
include(${PROJECT_SOURCE_DIR}/tests/windows/suites.cmake)

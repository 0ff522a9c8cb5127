# Cross build of the tool module for 32-bit Windows with the mingw-w64 toolchain (i686).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(QUENLAR_MINGW_TRIPLE i686-w64-mingw32 CACHE STRING "prefix of the mingw-w64 tools")
# Thread model of the compilers: empty for the default (win32), "-posix" for the one whose C++
# runtime has std::mutex.
set(QUENLAR_MINGW_THREADS "" CACHE STRING "suffix of the mingw-w64 compilers: empty or -posix")
set(CMAKE_C_COMPILER ${QUENLAR_MINGW_TRIPLE}-gcc${QUENLAR_MINGW_THREADS})
set(CMAKE_CXX_COMPILER ${QUENLAR_MINGW_TRIPLE}-g++${QUENLAR_MINGW_THREADS})
set(CMAKE_RC_COMPILER ${QUENLAR_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${QUENLAR_MINGW_TRIPLE}-dlltool CACHE FILEPATH "dlltool that makes the host import libraries")
set(CMAKE_OBJDUMP ${QUENLAR_MINGW_TRIPLE}-objdump CACHE FILEPATH "objdump that reads the module's tables")

set(CMAKE_FIND_ROOT_PATH /usr/${QUENLAR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The Windows side of the tool module: host import libraries, a self-contained C++ runtime and
# the check of the module's export and import tables.
#
# QUENLAR_HOST_CORE_LIB / QUENLAR_HOST_UI_LIB either name an existing import library (a real
# host's .lib or .a, given with its full path), which is linked as it is, or a bare library name
# NAME: then libNAME.a for libNAME.dll is made here from the operations in host/*.def, so no
# host binary is needed.

find_program(QUENLAR_OBJDUMP NAMES ${CMAKE_OBJDUMP} objdump REQUIRED)

set(QUENLAR_CHECK_DEFS)

function(quenlar_host_import setting def)
  set(value "${${setting}}")
  if(IS_ABSOLUTE "${value}" AND EXISTS "${value}" AND NOT IS_DIRECTORY "${value}")
    list(APPEND QUENLAR_CHECK_DEFS ${def})
    set(QUENLAR_CHECK_DEFS ${QUENLAR_CHECK_DEFS} PARENT_SCOPE)
    return()
  endif()
  if(NOT value MATCHES "^[A-Za-z0-9_.+-]+$" OR value MATCHES "\\.(a|lib)$")
    message(FATAL_ERROR "${setting}=${value} names no existing import library: give the full "
      "path of the host's .lib/.a, or a bare library name to build an import library for")
  endif()

  find_program(QUENLAR_DLLTOOL NAMES ${CMAKE_DLLTOOL} i686-w64-mingw32-dlltool dlltool REQUIRED)
  # The definition file names the DLL; a build for another host's DLL name gets its own copy.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
  file(READ ${def} text)
  string(REGEX REPLACE "(^|\n)LIBRARY[ \t]+[^\n]*" "\\1LIBRARY lib${value}.dll" text "${text}")
  set(dir ${PROJECT_BINARY_DIR}/host-import)
  set(built_def ${dir}/lib${value}.def)
  set(implib ${dir}/lib${value}.a)
  file(CONFIGURE OUTPUT ${built_def} CONTENT "${text}" @ONLY)
  add_custom_command(OUTPUT ${implib}
    COMMAND ${QUENLAR_DLLTOOL} -d ${built_def} -l ${implib}
    DEPENDS ${built_def}
    COMMENT "Import library lib${value}.a for lib${value}.dll"
    VERBATIM)
  add_custom_target(${value}_import DEPENDS ${implib})
  add_library(${value} INTERFACE)
  target_link_libraries(${value} INTERFACE ${implib})
  add_dependencies(${value} ${value}_import)
  list(APPEND QUENLAR_CHECK_DEFS ${built_def})
  set(QUENLAR_CHECK_DEFS ${QUENLAR_CHECK_DEFS} PARENT_SCOPE)
endfunction()

quenlar_host_import(QUENLAR_HOST_CORE_LIB ${PROJECT_SOURCE_DIR}/host/libufun.def)
quenlar_host_import(QUENLAR_HOST_UI_LIB ${PROJECT_SOURCE_DIR}/host/libufunui.def)

# The host has no C++ runtime DLLs to offer; only system DLLs and the host's may be imported.
if(MINGW)
  target_link_options(quenlar PRIVATE -static-libgcc -static-libstdc++)
endif()

add_custom_target(check-dll
  COMMAND ${CMAKE_COMMAND} -E env OBJDUMP=${QUENLAR_OBJDUMP}
          bash ${PROJECT_SOURCE_DIR}/cmake/check-dll.sh $<TARGET_FILE:quenlar> ${QUENLAR_CHECK_DEFS}
  DEPENDS quenlar
  COMMENT "Checking the export and import tables of quenlar.dll"
  VERBATIM)

# The texts the host receives are formatted by the toolchain's own printf, linked in, never by
# the printf of whichever msvcrt the host has; check-dll refuses a module importing that family.
target_compile_definitions(quenlar_objects PRIVATE __USE_MINGW_ANSI_STDIO=1)

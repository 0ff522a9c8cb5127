# For a compiler without -fexec-charset=CP932 (clang): the tool is compiled from copies of its
# sources whose literals cp932-literals has written in code page 932. Sets
# QUENLAR_TOOL_COMPILED to the sources to compile, QUENLAR_TOOL_INCLUDES to what they include
# and QUENLAR_TOOL_CHARSET to the option their literals need.
add_executable(cp932-literals ${PROJECT_SOURCE_DIR}/tools/cp932_literals.cpp)
set(QUENLAR_TOOL_COMPILED)
foreach(src ${QUENLAR_TOOL_SOURCES})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
  set(copy ${CMAKE_BINARY_DIR}/cp932/${rel})
  get_filename_component(dir ${copy} DIRECTORY)
  add_custom_command(OUTPUT ${copy}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND cp932-literals ${src} ${copy}
    DEPENDS cp932-literals ${src} VERBATIM)
  list(APPEND QUENLAR_TOOL_COMPILED ${copy})
endforeach()
# The copies find their folder's headers where the sources are.
set(QUENLAR_TOOL_INCLUDES ${PROJECT_SOURCE_DIR}/dialog)
# Their literals hold code page 932 bytes, which are not UTF-8.
set(QUENLAR_TOOL_CHARSET -Wno-invalid-source-encoding)

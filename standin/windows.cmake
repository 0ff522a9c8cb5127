# The stand-in host as 32-bit Windows DLLs, libufun.dll and libufunui.dll, from the same sources
# as the Linux libraries and without the geometry kernel. Each DLL exports its host operations
# under their plain C names and the control interface; the export list is made from the
# objects' own symbols, so that it follows the sources.
set(standin_dir ${CMAKE_CURRENT_LIST_DIR})

add_library(standin_geom_win STATIC ${standin_dir}/geom/geom_none.cpp)
target_include_directories(standin_geom_win PUBLIC ${standin_dir}/geom ${standin_dir}/include)

# The sources of CMakeLists.txt, with the Windows text decoder in place of iconv's.
add_library(standin_ufun_objects OBJECT
  ${standin_dir}/src/state.cpp ${standin_dir}/src/control.cpp ${standin_dir}/src/core_ops.cpp
  ${standin_dir}/src/string_list.cpp ${standin_dir}/src/curve_ops.cpp ${standin_dir}/src/memory.cpp ${standin_dir}/src/steps.cpp
  ${standin_dir}/src/text_win.cpp)
add_library(standin_ufunui_objects OBJECT
  ${standin_dir}/src/ui_ops.cpp ${standin_dir}/src/styler.cpp ${standin_dir}/src/dialog_file.cpp
  ${standin_dir}/src/callback_call.cpp)
foreach(part ufun ufunui)
  target_include_directories(standin_${part}_objects PRIVATE ${standin_dir}/src ${standin_dir}/include
    $<TARGET_PROPERTY:standin_geom_win,INTERFACE_INCLUDE_DIRECTORIES>)
endforeach()

find_program(QUENLAR_NM NAMES ${QUENLAR_MINGW_TRIPLE}-nm REQUIRED)

# standin_win_dll(TARGET PART): the DLL libPART.dll from standin_PART_objects. libufun.dll also
# exports the internal interface, through which libufunui.dll reaches the one host state.
function(standin_win_dll target part)
  set(def ${CMAKE_CURRENT_BINARY_DIR}/standin/lib${part}.def)
  if(part STREQUAL "ufun")
    set(internal ON)
  else()
    set(internal OFF)
  endif()
  add_custom_command(OUTPUT ${def}
    COMMAND ${CMAKE_COMMAND} -DNM=${QUENLAR_NM} -DLIBRARY=lib${part}.dll -DOUT=${def}
            -DINTERNAL=${internal} "-DOBJECTS=$<JOIN:$<TARGET_OBJECTS:standin_${part}_objects>,|>"
            -P ${standin_dir}/windows-exports.cmake
    DEPENDS standin_${part}_objects $<TARGET_OBJECTS:standin_${part}_objects> ${standin_dir}/windows-exports.cmake
    COMMENT "Export list of lib${part}.dll"
    VERBATIM)
  add_library(${target} SHARED $<TARGET_OBJECTS:standin_${part}_objects> ${def})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${part} PREFIX lib
    RUNTIME_OUTPUT_DIRECTORY ${QUENLAR_WINDOWS_BIN})
  target_include_directories(${target} INTERFACE ${standin_dir}/include)
endfunction()

standin_win_dll(standin_ufun ufun)
target_link_libraries(standin_ufun PRIVATE standin_geom_win)
standin_win_dll(standin_ufunui ufunui)
target_link_libraries(standin_ufunui PRIVATE standin_ufun)

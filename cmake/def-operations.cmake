# def_operations(DEF OUT): the operation names a module definition file lists, one a line after
# its LIBRARY and EXPORTS lines.
function(def_operations def out)
  file(STRINGS ${def} def_lines)
  set(listed "")
  foreach(line IN LISTS def_lines)
    if(NOT line MATCHES "^(LIBRARY|EXPORTS)" AND NOT line STREQUAL "")
      list(APPEND listed "${line}")
    endif()
  endforeach()
  set(${out} "${listed}" PARENT_SCOPE)
endfunction()

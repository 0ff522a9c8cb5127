# Writes the definition file of a stand-in DLL from the symbols its objects define: the host
# operations (C names UF_* and uc*) and the control interface (C++ names in namespace standin;
# those of standin::internal only when INTERNAL is ON).
#
# Run as: cmake -DNM=... -DLIBRARY=libNAME.dll -DOUT=FILE.def -DINTERNAL=ON|OFF "-DOBJECTS=a.obj|b.obj" -P windows-exports.cmake
foreach(var NM LIBRARY OUT OBJECTS)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

string(REPLACE "|" ";" objects "${OBJECTS}")
execute_process(COMMAND ${NM} --defined-only --extern-only ${objects}
  OUTPUT_VARIABLE symbols ERROR_VARIABLE nm_error RESULT_VARIABLE nm_result)
if(NOT nm_result EQUAL 0)
  message(FATAL_ERROR "${NM} failed: ${nm_error}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(exports "")
foreach(line IN LISTS lines)
  # 32-bit Windows C names carry one leading underscore in the objects, not in the exports.
  if(NOT line MATCHES "^[0-9a-fA-F]+ ([TDBR]) _([A-Za-z0-9_]+)$")
    continue()
  endif()
  set(kind ${CMAKE_MATCH_1})
  set(name ${CMAKE_MATCH_2})
  if(name MATCHES "^(UF_[A-Za-z0-9_]+|uc[0-9]+)$")
  elseif(name MATCHES "^_ZN7standin8internal" AND NOT INTERNAL)
    continue()
  elseif(NOT name MATCHES "^_ZN7standin")
    continue()
  endif()
  if(NOT kind STREQUAL "T")
    set(name "${name} DATA")
  endif()
  list(APPEND exports "${name}")
endforeach()
list(REMOVE_DUPLICATES exports)
list(SORT exports)
list(JOIN exports "\n" body)
file(WRITE ${OUT}.new "LIBRARY ${LIBRARY}\nEXPORTS\n${body}\n")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)

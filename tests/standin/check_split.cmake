# Each stand-in library defines exactly the host operations its definition file lists, so that
# the Linux stand-in and the Windows import libraries agree on which operation lives where.
#
# Run as: cmake -DNM=... -DLIB=... -DDEF=... -P check_split.cmake
foreach(var NM LIB DEF)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/def-operations.cmake)
def_operations(${DEF} listed)

execute_process(COMMAND ${NM} -D --defined-only ${LIB}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE nm_result)
if(NOT nm_result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIB}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(defined "")
foreach(line IN LISTS lines)
  # Host operations are C names; the control interface is C++ and comes out mangled.
  if(line MATCHES " T (UF_[A-Za-z0-9_]+|uc[0-9]+)$")
    list(APPEND defined "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(missing ${listed})
list(REMOVE_ITEM missing ${defined})
set(extra ${defined})
list(REMOVE_ITEM extra ${listed})
if(missing OR extra)
  message(FATAL_ERROR "${LIB} does not match ${DEF}: missing [${missing}] extra [${extra}]")
endif()
list(LENGTH listed n)
message(STATUS "${LIB}: the ${n} operations of ${DEF}")

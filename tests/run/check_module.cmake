# The host finds the tool by two exports and nothing else of the tool's own may leak out of the
# module; once loaded it must answer 1 when the host asks whether it may unload it.
#
# Run as: cmake -DNM=... -DMODULE=... -DPROBE=... -P check_module.cmake
foreach(var NM MODULE PROBE)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
  OUTPUT_VARIABLE symbols ERROR_VARIABLE nm_error RESULT_VARIABLE nm_result)
if(NOT nm_result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${MODULE}: ${nm_error}")
endif()

# Symbols the linker defines in every shared object; they are not the tool's.
set(linker_symbols "^(_init|_fini|_DYNAMIC|_GLOBAL_OFFSET_TABLE_|__bss_start|__bss_start__|__bss_end__|_bss_end__|_edata|_end|__end__|_etext|__etext)$")

string(REPLACE "\n" ";" lines "${symbols}")
set(own "")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  if(NOT line MATCHES "^([0-9a-fA-F]+ +)?([A-Za-z]) +([^ ]+)$")
    message(FATAL_ERROR "unexpected line from ${NM}: '${line}'")
  endif()
  set(kind "${CMAKE_MATCH_2}")
  set(name "${CMAKE_MATCH_3}")
  if(name MATCHES "${linker_symbols}")
    continue()
  endif()
  list(APPEND own "${kind} ${name}")
endforeach()
list(SORT own)
set(expected "T ufusr;T ufusr_ask_unload")
if(NOT own STREQUAL expected)
  string(REPLACE ";" "\n  " shown "${own}")
  message(FATAL_ERROR "the module exports other than the two entries:\n  ${shown}\n"
    "expected exactly the functions ufusr and ufusr_ask_unload")
endif()

execute_process(COMMAND ${PROBE} ${MODULE}
  OUTPUT_VARIABLE answer ERROR_VARIABLE probe_error RESULT_VARIABLE probe_result
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT probe_result EQUAL 0)
  message(FATAL_ERROR "loading ${MODULE} failed (${probe_result}): ${probe_error}")
endif()
if(NOT answer STREQUAL "1")
  message(FATAL_ERROR "ufusr_ask_unload() answered '${answer}', expected 1")
endif()
message(STATUS "exports: ufusr, ufusr_ask_unload; ufusr_ask_unload() = 1")

# Records the transcripts of tests/session/transcripts again with the runner of the build, as
# session_test compares them: the examples' folder and the module's path left out. Then every
# example is checked against its own expected lines, which are chosen by hand and so are told,
# not rewritten, when they no longer hold.
#   cmake -DRUNNER=... -DEXAMPLES=... -DTRANSCRIPTS=... -P renew.cmake
foreach(var RUNNER EXAMPLES TRANSCRIPTS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "renew.cmake needs -D${var}=...")
  endif()
endforeach()

function(record name out)
  set(tmp ${TRANSCRIPTS}/.${out}.new)
  execute_process(COMMAND ${RUNNER} ${ARGN} --out ${tmp} ${EXAMPLES}/${name}.json
                  RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    file(REMOVE ${tmp})
    message(FATAL_ERROR "${name} did not play as written (exit status ${status}):\n${err}")
  endif()
  file(READ ${tmp} text)
  file(REMOVE ${tmp})
  string(REPLACE "session ${EXAMPLES}/" "session " text "${text}")
  string(REGEX REPLACE "\n  tool: [^\n]*" "\n  tool: quenlar.so" text "${text}")
  file(WRITE ${TRANSCRIPTS}/${out} "${text}")
  message(STATUS "recorded ${out}")
endfunction()

file(GLOB examples ${EXAMPLES}/*.json)
set(failed "")
foreach(example ${examples})
  get_filename_component(name ${example} NAME_WE)
  record(${name} ${name}.txt)
  execute_process(COMMAND ${RUNNER} --check --out ${TRANSCRIPTS}/.check.txt ${example}
                  RESULT_VARIABLE status ERROR_VARIABLE err)
  file(REMOVE ${TRANSCRIPTS}/.check.txt)
  if(NOT status EQUAL 0 AND NOT status EQUAL 77)
    string(APPEND failed "${err}")
  endif()
endforeach()
record(main main.gloss-en.txt --gloss en)
if(failed)
  message(FATAL_ERROR "the transcripts are recorded, but these examples' expected lines no longer hold:\n${failed}")
endif()

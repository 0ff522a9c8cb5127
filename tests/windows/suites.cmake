# The geometry-free suites as 32-bit Windows programs, run under Wine. Each program loads the
# shipped quenlar.dll (QUENLAR_WINDOWS_MODULE) with LoadLibrary and reaches it only through its two
# exports, so tests that read or set the tool's state record or call its inner operations are
# left out: they need the tool's objects linked into the test. One CTest per program: every
# start of a Windows program under Wine costs about a second.
set(tests_dir ${PROJECT_SOURCE_DIR}/tests)
set(win_dir ${CMAKE_CURRENT_LIST_DIR})

# GoogleTest built from Debian's sources with this toolchain.
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

add_library(quenlar_test_support_win STATIC ${tests_dir}/support/host_test.cpp ${win_dir}/platform_win.cpp)
target_include_directories(quenlar_test_support_win PUBLIC ${tests_dir}/support
  PRIVATE ${PROJECT_SOURCE_DIR}/standin/src)
target_link_libraries(quenlar_test_support_win PUBLIC standin_ufun standin_ufunui gtest)
target_compile_definitions(quenlar_test_support_win PRIVATE QUENLAR_DIALOG_DIR="${PROJECT_SOURCE_DIR}/dialog")

# The shipped module, loaded by the tests; the tool's headers for its types and entries.
add_library(quenlar_tool_module_win STATIC ${win_dir}/tool_module.cpp)
target_include_directories(quenlar_tool_module_win PUBLIC ${win_dir} ${tests_dir}/support
  ${PROJECT_SOURCE_DIR}/run ${PROJECT_SOURCE_DIR}/host)
target_compile_definitions(quenlar_tool_module_win PUBLIC QUENLAR_SHIPPED_MODULE
  PRIVATE QUENLAR_MODULE_PATH="${QUENLAR_WINDOWS_MODULE}")

# quenlar_windows_suite(NAME [TOOL] [SUPPORT file ...] [LEAVE_OUT_FILES file ...]
#                       [LEAVE_OUT pattern ...]): the program win_NAME built from every
# tests/NAME/*_test.cpp but the files left out, and the support files; its CTest windows.NAME
# runs all its tests but the GoogleTest patterns left out. TOOL links the loader of the
# shipped module. A new test file runs on Windows unless it is left out here, with its reason.
function(quenlar_windows_suite name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "TOOL" "" "SUPPORT;LEAVE_OUT_FILES;LEAVE_OUT")
  file(GLOB sources CONFIGURE_DEPENDS ${tests_dir}/${name}/*_test.cpp)
  foreach(file ${arg_LEAVE_OUT_FILES})
    if(NOT EXISTS ${tests_dir}/${name}/${file})
      message(FATAL_ERROR "tests/${name}/${file} is left out of the Windows suites but does not exist")
    endif()
    list(REMOVE_ITEM sources ${tests_dir}/${name}/${file})
  endforeach()
  add_executable(win_${name} ${sources} ${arg_SUPPORT})
  target_link_libraries(win_${name} PRIVATE quenlar_test_support_win gtest_main)
  if(arg_TOOL)
    target_link_libraries(win_${name} PRIVATE quenlar_tool_module_win)
  endif()
  target_include_directories(win_${name} PRIVATE ${tests_dir}/${name} ${PROJECT_SOURCE_DIR}/standin/src)
  target_compile_definitions(win_${name} PRIVATE QUENLAR_DIALOG_DIR="${PROJECT_SOURCE_DIR}/dialog")
  set_target_properties(win_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QUENLAR_WINDOWS_BIN})
  set(filter "")
  if(arg_LEAVE_OUT)
    list(JOIN arg_LEAVE_OUT ":" patterns)
    set(filter "--gtest_filter=-${patterns}")
  endif()
  add_test(NAME windows.${name} COMMAND win_${name} ${filter})
  set_tests_properties(windows.${name} PROPERTIES FIXTURES_REQUIRED wine_prefix TIMEOUT 600)
endfunction()

# The stand-in's own checks, all of them, and a table of texts for its Windows decoder.
quenlar_windows_suite(standin SUPPORT ${win_dir}/decoder_test.cpp ${win_dir}/stack_check_test.cpp)
foreach(part ufun ufunui)
  if(part STREQUAL "ufun")
    set(internal ON)
  else()
    set(internal OFF)
  endif()
  add_test(NAME windows.standin.exports.${part}
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${QUENLAR_OBJDUMP} -DDLL=$<TARGET_FILE:standin_${part}>
            -DDEF=${PROJECT_SOURCE_DIR}/host/lib${part}.def -DINTERNAL=${internal}
            -P ${win_dir}/check_exports.cmake)
endforeach()

# The run driver, through whole runs, and the loaded module's path. Left out:
#   report_test.cpp  calls report_call_error itself
#   state_test.cpp   reads and sets the state record
#   Run/RunEnding.*  reads the state record at the start of every pass
quenlar_windows_suite(run TOOL
  SUPPORT ${tests_dir}/run/run_support.cpp ${win_dir}/module_test.cpp
  LEAVE_OUT_FILES report_test.cpp state_test.cpp
  LEAVE_OUT "Run/RunEnding.*")

# The parameter dialog: the sweep that fails every host call of whole sessions in turn, also on
# a host whose UF_MODL_free_string_list leaves the record's pointers. Left out:
#   decision_test.cpp, item_callbacks_test.cpp, passes_test.cpp, sensitivity_test.cpp,
#   values_test.cpp   read or set the state record between steps, or open the dialog with the
#                     tool's callback table themselves
#   host_view_test.cpp  holds the callback table against the tool's own functions
#   gloss_test.cpp      reads the tool's sources, not its module
quenlar_windows_suite(dialog TOOL
  SUPPORT ${tests_dir}/dialog/dialog_session.cpp
  LEAVE_OUT_FILES decision_test.cpp item_callbacks_test.cpp passes_test.cpp sensitivity_test.cpp
                  values_test.cpp host_view_test.cpp gloss_test.cpp)
add_test(NAME windows.dialog.free_keeps_pointers COMMAND win_dialog)
set_tests_properties(windows.dialog.free_keeps_pointers PROPERTIES ENVIRONMENT QUENLAR_FREE_KEEPS_POINTERS=1
  FIXTURES_REQUIRED wine_prefix TIMEOUT 600)

# The black-box suite, whole: the same sources as on Linux, against the shipped module.
quenlar_windows_suite(blackbox TOOL SUPPORT ${tests_dir}/blackbox/blackbox.cpp)
add_test(NAME windows.blackbox.free_keeps_pointers COMMAND win_blackbox)
set_tests_properties(windows.blackbox.free_keeps_pointers PROPERTIES ENVIRONMENT QUENLAR_FREE_KEEPS_POINTERS=1
  FIXTURES_REQUIRED wine_prefix TIMEOUT 600)

# Left out whole: tests/input_offset, whose tests call the tool's input and offset operations
# one by one; whole runs of them are played by the session runner and the suites above.

# The session runner on Windows: every example that needs no geometry, played by the Linux
# runner of a build without the geometry kernel (QUENLAR_LINUX_RUNNER, preset nogeo) and by the
# Windows runner against the shipped module; the transcripts must be the same line for line.
set(QUENLAR_LINUX_RUNNER ${PROJECT_SOURCE_DIR}/build/nogeo/tools/quenlar-session CACHE FILEPATH
  "the Linux runner whose transcripts the Windows runner's must equal (preset nogeo)")
file(GLOB examples CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.json)
foreach(example ${examples})
  file(READ ${example} text)
  string(JSON requires ERROR_VARIABLE no_requires GET "${text}" requires)
  if(NOT no_requires AND requires MATCHES "\"geometry\"")
    continue()
  endif()
  get_filename_component(name ${example} NAME_WE)
  add_test(NAME windows.transcript.${name}
    COMMAND bash ${win_dir}/compare-transcripts.sh ${QUENLAR_LINUX_RUNNER} $<TARGET_FILE:quenlar-session-win>
            ${QUENLAR_WINDOWS_MODULE} ${CMAKE_CURRENT_BINARY_DIR}/transcripts/${name} ${example}
            -- ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(windows.transcript.${name} PROPERTIES FIXTURES_REQUIRED wine_prefix TIMEOUT 120)
endforeach()

# Every example on both runners: the Linux runner with geometry (QUENLAR_LINUX_GEOMETRY_RUNNER,
# preset plain) records every curve answer the host gave, and the Windows runner plays the
# session with them; its transcript, and that of the Linux runner playing the recording again,
# must be the one of the Linux play line for line.
set(QUENLAR_LINUX_GEOMETRY_RUNNER ${PROJECT_SOURCE_DIR}/build/plain/tools/quenlar-session CACHE FILEPATH
  "the Linux runner with geometry that records the curve answers of every example (preset plain)")
foreach(example ${examples})
  get_filename_component(name ${example} NAME_WE)
  add_test(NAME windows.answers.${name}
    COMMAND bash ${win_dir}/compare-answers.sh ${QUENLAR_LINUX_GEOMETRY_RUNNER} $<TARGET_FILE:quenlar-session-win>
            ${QUENLAR_WINDOWS_MODULE} ${CMAKE_CURRENT_BINARY_DIR}/answers/${name} ${example}
            -- ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(windows.answers.${name} PROPERTIES FIXTURES_REQUIRED wine_prefix TIMEOUT 120)
endforeach()
# The Windows runner reads and writes no drawings: it says so and plays nothing.
add_test(NAME windows.transcript.drawing_refused
  COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:quenlar-session-win>
          ${PROJECT_SOURCE_DIR}/tests/import/fixtures/bracket.dxf)
add_test(NAME windows.transcript.dxf_output_refused
  COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:quenlar-session-win>
          --dxf ${CMAKE_CURRENT_BINARY_DIR}/refused.dxf ${PROJECT_SOURCE_DIR}/examples/main.json)
set_tests_properties(windows.transcript.drawing_refused PROPERTIES FIXTURES_REQUIRED wine_prefix TIMEOUT 120
  PASS_REGULAR_EXPRESSION "bracket.dxf: this build of the runner reads no DXF files")
set_tests_properties(windows.transcript.dxf_output_refused PROPERTIES FIXTURES_REQUIRED wine_prefix TIMEOUT 120
  PASS_REGULAR_EXPRESSION "refused.dxf: this build of the runner writes no DXF files"
  FAIL_REGULAR_EXPRESSION "══ run 1")

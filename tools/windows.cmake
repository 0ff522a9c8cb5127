# The session runner as a Windows program, playing sessions against the shipped quenlar.dll
# on the Windows stand-in. It writes the transcript only: there is no XML library for this
# toolchain, and the stand-in has no geometry kernel here.
set(tools_dir ${CMAKE_CURRENT_LIST_DIR})

# nlohmann's JSON reader is headers only; the headers of the build machine serve, copied so
# that the rest of /usr/include stays out of the Windows build.
find_path(QUENLAR_NLOHMANN_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT QUENLAR_NLOHMANN_INCLUDE)
  message(FATAL_ERROR "the Windows runner needs nlohmann/json.hpp (apt-get install nlohmann-json3-dev)")
endif()
file(COPY ${QUENLAR_NLOHMANN_INCLUDE}/nlohmann DESTINATION ${CMAKE_BINARY_DIR}/third-party)

add_executable(quenlar-session-win
  ${tools_dir}/quenlar_session.cpp
  ${tools_dir}/session/session.cpp
  ${tools_dir}/session/items.cpp
  ${tools_dir}/session/director.cpp
  ${tools_dir}/session/session_model.cpp
  ${tools_dir}/session/transcript.cpp
  ${tools_dir}/session/recording.cpp
  ${tools_dir}/session/check.cpp
  ${tools_dir}/session/gloss.cpp
  ${tools_dir}/session/model.cpp
  ${tools_dir}/session/writers_none.cpp
  ${tools_dir}/session/module_win.cpp
  ${tools_dir}/live/live_none.cpp)
target_include_directories(quenlar-session-win PRIVATE ${tools_dir} ${tools_dir}/session ${tools_dir}/live)
target_include_directories(quenlar-session-win SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/third-party)
target_link_libraries(quenlar-session-win PRIVATE standin_ufun standin_ufunui)
target_compile_definitions(quenlar-session-win PRIVATE
  QUENLAR_TOOL_PATH="${QUENLAR_WINDOWS_MODULE}"
  QUENLAR_DIALOG_DIR="${PROJECT_SOURCE_DIR}/dialog")
set_target_properties(quenlar-session-win PROPERTIES OUTPUT_NAME quenlar-session
  RUNTIME_OUTPUT_DIRECTORY ${QUENLAR_WINDOWS_BIN})

# The tool: plain procedural code whose narrow literals are code page 932, because every text
# reaches the host in that code page. It exports exactly ufusr and ufusr_ask_unload.
set(QUENLAR_TOOL_SOURCES
  ${PROJECT_SOURCE_DIR}/run/state.cpp
  ${PROJECT_SOURCE_DIR}/run/report.cpp
  ${PROJECT_SOURCE_DIR}/run/driver.cpp
  ${PROJECT_SOURCE_DIR}/input/input_string.cpp
  ${PROJECT_SOURCE_DIR}/input/dispose.cpp
  ${PROJECT_SOURCE_DIR}/offset/offset_copy.cpp
  ${PROJECT_SOURCE_DIR}/offset/copies.cpp
  ${PROJECT_SOURCE_DIR}/offset/direction.cpp
  ${PROJECT_SOURCE_DIR}/dialog/table.cpp
  ${PROJECT_SOURCE_DIR}/dialog/read_values.cpp
  ${PROJECT_SOURCE_DIR}/dialog/sensitivity.cpp
  ${PROJECT_SOURCE_DIR}/dialog/item_callbacks.cpp
  ${PROJECT_SOURCE_DIR}/dialog/dialog_callbacks.cpp
)

# Objects shared by the module and by the tests, which call the tool's operations directly.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(QUENLAR_TOOL_COMPILED ${QUENLAR_TOOL_SOURCES})
  set(QUENLAR_TOOL_CHARSET -fexec-charset=CP932)
else()
  include(${PROJECT_SOURCE_DIR}/tools/cp932_literals.cmake)
endif()
add_library(quenlar_objects OBJECT ${QUENLAR_TOOL_COMPILED})
target_include_directories(quenlar_objects PUBLIC ${PROJECT_SOURCE_DIR}/run ${PROJECT_SOURCE_DIR}/host)
target_include_directories(quenlar_objects PRIVATE ${QUENLAR_TOOL_INCLUDES})
target_compile_options(quenlar_objects PRIVATE ${QUENLAR_TOOL_CHARSET} -fno-exceptions -fno-rtti
  -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
set_target_properties(quenlar_objects PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

add_library(quenlar MODULE $<TARGET_OBJECTS:quenlar_objects>)
set_target_properties(quenlar PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden)
target_link_libraries(quenlar PRIVATE ${QUENLAR_HOST_CORE_LIB} ${QUENLAR_HOST_UI_LIB})
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows.cmake)
else()
  target_link_options(quenlar PRIVATE -Wl,--no-undefined)
endif()

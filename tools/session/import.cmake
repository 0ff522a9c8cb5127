# Drawings in and out of the runner: DXF with dxflib.
find_package(PkgConfig REQUIRED)
pkg_check_modules(DXFLIB REQUIRED IMPORTED_TARGET GLOBAL dxflib)
target_sources(quenlar_session PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/import.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dxf_scan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dxf_place.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import_dxf.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dxf_export.cpp)
# dxflib's headers raise warnings of their own.
target_include_directories(quenlar_session SYSTEM PRIVATE ${DXFLIB_INCLUDE_DIRS})
target_link_libraries(quenlar_session PRIVATE PkgConfig::DXFLIB)
# STEP and IGES are not read yet; the reader says so.
target_sources(quenlar_session PRIVATE ${CMAKE_CURRENT_LIST_DIR}/import_step_none.cpp)

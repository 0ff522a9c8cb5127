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
# STEP and IGES: read by a program of their own, built with the geometry kernel, so that the
# runner never loads the kernel's data exchange libraries and a file the kernel's reader crashes
# on cannot take the runner down.
target_sources(quenlar_session PRIVATE ${CMAKE_CURRENT_LIST_DIR}/import_step_load.cpp)
if(QUENLAR_GEOMETRY AND EXISTS ${PROJECT_SOURCE_DIR}/standin/geom/geom_occt.cpp)
  find_package(OpenCASCADE REQUIRED)
  add_executable(quenlar-import-step ${CMAKE_CURRENT_LIST_DIR}/import_step.cpp)
  target_include_directories(quenlar-import-step SYSTEM PRIVATE ${OpenCASCADE_INCLUDE_DIR})
  target_include_directories(quenlar-import-step PRIVATE ${CMAKE_CURRENT_LIST_DIR}
    ${PROJECT_SOURCE_DIR}/standin/include)
  target_link_libraries(quenlar-import-step PRIVATE nlohmann_json::nlohmann_json TKernel TKMath TKG3d TKBRep
    TKGeomBase TKXSBase TKSTEP TKIGES TKLCAF TKXCAF TKXDESTEP TKXDEIGES)
  target_compile_definitions(quenlar_session PRIVATE
    QUENLAR_IMPORT_STEP_PROGRAM="$<TARGET_FILE:quenlar-import-step>")
  add_dependencies(quenlar_session quenlar-import-step)
endif()

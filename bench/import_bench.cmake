# The DXF import against dxflib's own reading, and against the part's memory (import_bench.cpp).
add_executable(quenlar-bench-import ${CMAKE_CURRENT_LIST_DIR}/import_bench.cpp)
target_link_libraries(quenlar-bench-import PRIVATE quenlar_session PkgConfig::DXFLIB)
if(QUENLAR_TESTS)
  # CI reads a small drawing through both: every step, no timing worth quoting.
  add_test(NAME bench.import_smallest COMMAND quenlar-bench-import --entities 600 --runs 1
    --out ${CMAKE_CURRENT_BINARY_DIR}/import)
  # Below a few thousand entities the bounds say nothing; the small case only has to run.
  set_tests_properties(bench.import_smallest PROPERTIES PASS_REGULAR_EXPRESSION "\\| 600 entities")
endif()

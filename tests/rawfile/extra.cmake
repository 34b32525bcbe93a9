# Both raw-file programs fail chosen allocations; the api program's replacement
# also serves the shared library's allocations.
foreach(program rawfile_tests rawfile_api_tests)
  target_sources(${program} PRIVATE ${CMAKE_SOURCE_DIR}/tests/failing_allocator.cpp)
endforeach()

# Both raw-file programs fail chosen allocations. On Linux the api program's
# replacement also serves the shared library's allocations; a DLL keeps its own
# allocator, so on Windows only rawfile_tests takes the replacement.
target_sources(rawfile_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/failing_allocator.cpp)
if(NOT WIN32)
  target_sources(rawfile_api_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/failing_allocator.cpp)
endif()

if(WIN32)
  # The DLL holds the AVI library's log, which lies in the system's Windows
  # directory there for every program: the programs that write it run one at
  # a time, so none finds it held by another and drops an entry.
  set_tests_properties(rawfile_api_tests PROPERTIES RESOURCE_LOCK zrAVI_log)
endif()

# The writer program: a process of its own for the unload test, and the maker of
# the files the demuxer test and the fuzz seeds use.
add_executable(avilib_writer ${CMAKE_SOURCE_DIR}/tests/avilib/avilib_writer.cpp)
target_include_directories(avilib_writer PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(avilib_writer PRIVATE oxel_avilib oxel_platform)
add_dependencies(avilib_tests avilib_writer)

# The fuzz target's body also runs over its seed corpus in the tests.
target_sources(avilib_tests PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/avi_file_fuzz.cpp)

# The allocation sweeps fail each allocation of an operation in turn.
target_sources(avilib_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/failing_allocator.cpp)

if(WIN32)
  # The log lies in the system's Windows directory there, shared by every
  # program: those that write it run one at a time, so none finds the file
  # held by another and drops an entry, and each test reads only its own.
  set_tests_properties(avilib_tests PROPERTIES RESOURCE_LOCK zrAVI_log)
endif()

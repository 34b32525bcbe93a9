# A program of its own for the camera driver test: it is run against copies of
# the shared libraries in a folder that may lack the driver.
add_executable(camera_probe ${CMAKE_SOURCE_DIR}/tests/recorder/camera_probe.c)
target_link_libraries(camera_probe PRIVATE oxel_tools_64 oxel_platform)
add_dependencies(recorder_api_tests camera_probe oxel_api_64)

# The seeds of the exported-call-sequence fuzz target, run through its body in
# every build; it calls the exports and looks at the recorders inside.
add_executable(api_sequence_seeds ${CMAKE_SOURCE_DIR}/tests/recorder/api_sequence_seeds.cpp
                                  ${CMAKE_SOURCE_DIR}/fuzz/api_sequence_fuzz.cpp ${OXEL_EXPORT_SOURCES})
target_include_directories(api_sequence_seeds PRIVATE src)
target_link_libraries(api_sequence_seeds PRIVATE oxel_tools_internal GTest::gtest GTest::gtest_main)
add_dependencies(api_sequence_seeds oxel_api_64)
add_test(NAME api_sequence_seeds COMMAND api_sequence_seeds)
set_tests_properties(api_sequence_seeds PROPERTIES ENVIRONMENT "${env}" LABELS recorder)

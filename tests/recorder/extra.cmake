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
# It checks that no file appears in its working folder, so it has one of its
# own, apart from the suites that run beside it.
set(OXEL_SEEDS_WORKDIR ${CMAKE_BINARY_DIR}/api_sequence_seeds)
file(MAKE_DIRECTORY ${OXEL_SEEDS_WORKDIR})
add_test(NAME api_sequence_seeds COMMAND api_sequence_seeds WORKING_DIRECTORY ${OXEL_SEEDS_WORKDIR})
set_tests_properties(api_sequence_seeds PROPERTIES ENVIRONMENT "${env}" LABELS recorder)
if(WIN32)
  # The log lies in the prefix's one Windows folder, shared by every program
  # that writes it; the suites that write or read it run one at a time.
  set_tests_properties(recorder_tests recorder_api_tests api_sequence_seeds PROPERTIES
                       RESOURCE_LOCK zrAVI_log)
  # A Windows program cannot run the host's tools: a script records through the
  # DLL under the emulator, then ffprobe reads the file on the host.
  add_dependencies(recorder_api_tests record_demo)
  add_test(NAME recorder_recording_decodes_on_host
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/recorder/recording_decodes_on_host.sh
                   ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:record_demo>
                   ${CMAKE_BINARY_DIR}/recording_decodes_on_host)
  set_tests_properties(recorder_recording_decodes_on_host PROPERTIES
                       ENVIRONMENT "${env}" LABELS recorder SKIP_RETURN_CODE 77
                       RESOURCE_LOCK zrAVI_log)
endif()

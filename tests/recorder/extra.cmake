# A program of its own for the camera driver test: it is run against copies of
# the shared libraries in a folder that may lack the driver.
add_executable(camera_probe ${CMAKE_SOURCE_DIR}/tests/recorder/camera_probe.c)
target_link_libraries(camera_probe PRIVATE oxel_tools_64 oxel_platform)
add_dependencies(recorder_api_tests camera_probe oxel_api_64)

# Tests of one system's own behaviour: *_posix_test.cpp test our POSIX
# stand-ins and *_win32_test.cpp the Windows services; each is built only
# where what it tests exists.
if(WIN32)
  set(other_system_tests "*_posix_test.cpp")
else()
  set(other_system_tests "*_win32_test.cpp")
endif()
file(GLOB other_system_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/platform/${other_system_tests})
set_source_files_properties(${other_system_sources} TARGET_DIRECTORY platform_tests
                            PROPERTIES HEADER_FILE_ONLY TRUE)

if(WIN32)
  # Wine's real save dialog, on an X display and a Wine server of its own;
  # without Xvfb or xdotool the test says why it skips.
  target_link_libraries(platform_tests PRIVATE comdlg32 user32)
  add_test(NAME platform_save_dialog
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/platform/with_virtual_display.sh
                   ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:platform_tests>
                   --gtest_filter=SaveDialogWin32.*)
  set_tests_properties(platform_save_dialog PROPERTIES
                       ENVIRONMENT "${env};OXEL_DIALOG_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix-dialog"
                       LABELS platform TIMEOUT 240)
endif()

# What `cmake --install` puts into a prefix, and the test that builds the demo
# against the installed copy.
include(GNUInstallDirs)

install(DIRECTORY include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")

if(WIN32)
  # The DLL goes to bin, its import library liboxel_tools_64.dll.a to lib. The
  # events are the system's own there, so the platform layer is inside the DLL.
  install(TARGETS oxel_tools_64 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
                                ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  # The driver comes from the camera maker and goes beside the DLL. Our
  # stand-in is installed only on request (--component stand_in_driver), for
  # tests, so no installation ships a fake driver in place of the real one.
  install(TARGETS oxel_api_64 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT stand_in_driver EXCLUDE_FROM_ALL)
else()
  # The driver stand-in is looked up beside the platform library, so all three
  # share one folder; the library finds the platform library there too.
  set_target_properties(oxel_tools_64 PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS oxel_tools_64 oxel_platform EXPORT oxel_toolsTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(TARGETS oxel_api_64 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

  set(OXEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/oxel_tools)
  install(EXPORT oxel_toolsTargets NAMESPACE oxel_tools:: DESTINATION ${OXEL_CMAKE_DIR})
  include(CMakePackageConfigHelpers)
  configure_package_config_file(cmake/oxel_toolsConfig.cmake.in
                                ${CMAKE_BINARY_DIR}/oxel_toolsConfig.cmake
                                INSTALL_DESTINATION ${OXEL_CMAKE_DIR})
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/oxel_toolsConfigVersion.cmake
                                   COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/oxel_toolsConfig.cmake
                ${CMAKE_BINARY_DIR}/oxel_toolsConfigVersion.cmake
          DESTINATION ${OXEL_CMAKE_DIR})

  # The pkg-config file finds its prefix from its own folder, so an
  # installation may be moved or made with `cmake --install --prefix`.
  set(OXEL_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  file(RELATIVE_PATH OXEL_PC_TO_PREFIX /${OXEL_PC_DIR} /)
  string(REGEX REPLACE "/$" "" OXEL_PC_TO_PREFIX "${OXEL_PC_TO_PREFIX}")
  configure_file(cmake/oxel_tools.pc.in ${CMAKE_BINARY_DIR}/oxel_tools.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/oxel_tools.pc DESTINATION ${OXEL_PC_DIR})
endif()

# Sanitizer builds leave it out: a program built without the sanitizer cannot
# load a library built with it.
if(NOT OXEL_SANITIZE AND NOT OXEL_FUZZ)
  add_test(NAME install_tests
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/install_test.sh ${CMAKE_BINARY_DIR}
                   ${CMAKE_SOURCE_DIR} ${CMAKE_C_COMPILER} "${CMAKE_CROSSCOMPILING_EMULATOR}")
  set_tests_properties(install_tests PROPERTIES LABELS install)
  if(WIN32)
    # The demo under Wine writes the log in the prefix's one Windows folder.
    set_tests_properties(install_tests PROPERTIES RESOURCE_LOCK zrAVI_log ENVIRONMENT
                         "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;WINEDEBUG=-all")
  endif()
endif()

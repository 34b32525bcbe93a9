# Debian's mingw-w64 cross compiler (posix threads), with Wine to run what it builds.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(OXEL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${OXEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OXEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${OXEL_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${OXEL_MINGW_TRIPLE}-dlltool)
set(CMAKE_OBJDUMP ${OXEL_MINGW_TRIPLE}-objdump)

# Only the target's own folders and the dependencies built for it, never the
# build machine's headers or libraries.
set(CMAKE_FIND_ROOT_PATH /usr/${OXEL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian keeps the 64-bit loader out of PATH.
find_program(OXEL_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_DEFAULT_PATH)
if(NOT OXEL_WINE64)
  find_program(OXEL_WINE64 NAMES wine64 wine)
endif()
if(OXEL_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${OXEL_WINE64})
endif()

# Cross-builds candies.exe for 64-bit Windows with MinGW-w64 and runs its
# tests under Wine (wine, wine64). The compiler is the one with Windows' own
# threads (Debian package g++-mingw-w64-x86-64-win32): the program starts no
# thread, and the POSIX-threads one would link winpthreads into it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-win32)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(CANDIES_WINE NAMES wine)
if(CANDIES_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CANDIES_WINE})
endif()

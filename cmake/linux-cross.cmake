# Cross-builds candies for another Linux architecture with Debian's cross
# compiler for it (g++-TRIPLET) and runs its tests under qemu-user. The
# triplet is the cache variable CANDIES_TARGET, as the presets give it:
# aarch64-linux-gnu, i686-linux-gnu, s390x-linux-gnu, arm-linux-gnueabihf.
if(NOT CANDIES_TARGET)
  message(FATAL_ERROR "Set CANDIES_TARGET to a triplet, e.g. s390x-linux-gnu")
endif()
# The checks that CMake compiles in a project of their own read this file
# again, and need the triplet too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CANDIES_TARGET)

string(REGEX MATCH "^[^-]+" architecture "${CANDIES_TARGET}")
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${architecture})
set(CMAKE_CXX_COMPILER ${CANDIES_TARGET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${CANDIES_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# qemu names the 32-bit x86 machine i386, whatever the triplet's processor;
# a dynamic program finds its loader and libraries in Debian's cross root.
string(REGEX REPLACE "^i[3-6]86$" "i386" machine "${architecture}")
find_program(CANDIES_QEMU NAMES qemu-${machine})
if(CANDIES_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CANDIES_QEMU} -L /usr/${CANDIES_TARGET})
endif()

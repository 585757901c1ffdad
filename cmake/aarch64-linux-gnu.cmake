# Cross-builds candies for 64-bit Arm Linux with Debian's
# g++-aarch64-linux-gnu and runs its tests under qemu-user's qemu-aarch64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A dynamic program finds its loader and libraries in Debian's cross root.
find_program(CANDIES_QEMU NAMES qemu-aarch64)
if(CANDIES_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CANDIES_QEMU} -L /usr/aarch64-linux-gnu)
endif()

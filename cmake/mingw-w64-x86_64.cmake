# Cross-builds candies.exe for 64-bit Windows with MinGW-w64 and runs its
# tests under Wine (wine, wine64). The compiler is the one with Windows' own
# threads (Debian package g++-mingw-w64-x86-64-win32): the program starts no
# thread, and the POSIX-threads one builds libstdc++ on winpthreads, which
# only the linker's --gc-sections then keeps out of it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-win32)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wine starts with the address space laid out as it was built, by setarch -R.
# Debian's wine64 loader sits at a fixed address, 0x7d000000, and has no
# preloader to claim Wine's fixed addresses before anything else can: with
# randomisation its heap begins anywhere in the GiB above it, and now and
# then over 0x7ffe0000, where Wine must map the shared user data. That start
# fails before the program runs ("failed to map the shared user data:
# c0000018", which WINEDEBUG=-all hides: no output, status 1). Laid out as
# built, the heap begins just above the loader, 48 MiB below that page.
find_program(CANDIES_WINE NAMES wine)
find_program(CANDIES_SETARCH NAMES setarch)
if(CANDIES_WINE AND CANDIES_SETARCH)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CANDIES_SETARCH} -R ${CANDIES_WINE})
elseif(CANDIES_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CANDIES_WINE})
endif()

# Builds candies.wasm for WASI (preview1) with Debian's clang 14 and its
# wasm32 C and C++ libraries (wasi-libc, libc++), and runs its tests under
# Node's built-in WASI through cmake/wasi-run.mjs.
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
list(APPEND CMAKE_MODULE_PATH "${CMAKE_CURRENT_LIST_DIR}")
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
# The smallest module: it is what a web page downloads. -Oz alone: CMake
# appends its own -Os to the _INIT flags, and the last -O wins, so the flags
# are set in the cache, where CMake leaves them as they are.
set(CMAKE_CXX_FLAGS_MINSIZEREL "-Oz -DNDEBUG" CACHE STRING
    "Flags for the smallest module")
set(CMAKE_EXE_LINKER_FLAGS_MINSIZEREL_INIT "-Wl,--strip-all")
# A bound on the module's memory, which it can reach: libc++ keeps every
# digit of a number it reads, and a number longer than the memory must end
# in the read error (main.cpp's new-handler), not beyond it. The longest
# number the suite reads whole, 10 MB of digits, takes 36 MiB; a pupil at the
# page takes less than a MiB, and the page grows one page more for the stack
# it saves while the program waits. 64 MiB holds both with room, is what a
# browser then reserves for the page instead of gigabytes, and a test runs
# out of it in a second or two.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--max-memory=67108864")

find_program(CANDIES_NODE NAMES node nodejs)
if(CANDIES_NODE)
  # The flags the runner's head says why.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CANDIES_NODE} --no-warnings
      --no-turbo-fast-api-calls ${CMAKE_CURRENT_LIST_DIR}/wasi-run.mjs)
endif()

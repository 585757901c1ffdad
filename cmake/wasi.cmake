# Builds candies.wasm for WASI (preview1) with Debian's clang 14 and its
# wasm32 C and C++ libraries (wasi-libc, libc++), and runs its tests under
# Node's built-in WASI through cmake/wasi-run.mjs.
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
list(APPEND CMAKE_MODULE_PATH "${CMAKE_CURRENT_LIST_DIR}")
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
# The smallest module: it is what a web page downloads.
set(CMAKE_CXX_FLAGS_MINSIZEREL_INIT "-Oz -DNDEBUG")
set(CMAKE_EXE_LINKER_FLAGS_MINSIZEREL_INIT "-Wl,--strip-all")

find_program(CANDIES_NODE NAMES node nodejs)
if(CANDIES_NODE)
  # The flags the runner's head says why.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CANDIES_NODE} --no-warnings
      --no-turbo-fast-api-calls ${CMAKE_CURRENT_LIST_DIR}/wasi-run.mjs)
endif()

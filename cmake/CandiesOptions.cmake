# candies_options: what the program and its suite are compiled with, standard
# C++20 and every warning that catches something, and with
# CANDIES_SANITIZE=ON AddressSanitizer and UBSan.
include_guard(GLOBAL)

option(CANDIES_SANITIZE "Build with AddressSanitizer and UBSan" OFF)

add_library(candies_options INTERFACE)
target_compile_features(candies_options INTERFACE cxx_std_20)
target_compile_options(candies_options INTERFACE
  "$<$<CXX_COMPILER_ID:GNU,Clang,AppleClang>:-Wall;-Wextra;-Wpedantic;-Wconversion;-Wsign-conversion;-Wshadow>"
  "$<$<CXX_COMPILER_ID:MSVC>:/W4>")
if(CANDIES_SANITIZE)
  set(sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  target_compile_options(candies_options INTERFACE ${sanitizer_flags})
  target_link_options(candies_options INTERFACE ${sanitizer_flags})
endif()

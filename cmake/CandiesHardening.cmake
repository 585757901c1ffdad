# candies_harden(TARGET): builds the program the way distributions build their
# own tools, and keeps its start-up short.
#
# Each flag here changes this program's output on some target. The toolchain
# defaults that the suite's Binary test checks on every build (RELRO, a stack
# that is not executable, Windows' ASLR and NX flags) are not repeated, and
# flags that changed nothing in this program (-fstack-clash-protection: no
# frame here is large enough) are not given.
#
# A flag that the target's architecture does not have is not tried. One that
# it has is checked first; if the compiler does not take it, it is left out
# with a warning, so that the program still builds on an unusual toolchain,
# unless CANDIES_REQUIRE_HARDENING is on (as in every preset), where the
# configure fails instead: there a lost flag is a regression, not a platform.
include_guard(GLOBAL)
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)
include(CheckPIESupported)

function(candies_without what)
  if(CANDIES_REQUIRE_HARDENING)
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}: "
                        "candies would be built without ${what}")
  endif()
  message(WARNING "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}: "
                  "candies is built without ${what}")
endfunction()

# candies_add_flags(TARGET compile|link FLAGS): FLAGS, one or more flags in
# one argument, are checked together and given together.
function(candies_add_flags target kind flags)
  # A choice the packager made in CXXFLAGS about the same protection
  # (-fno-stack-protector, -fcf-protection=return, -mbranch-protection=none)
  # is theirs: the target's own flags would come after it on the command
  # line and win.
  string(REGEX MATCH "^-[fm][a-z]+-[a-z]+" stem "${flags}")
  string(REGEX REPLACE "^-[fm]" "" stem "${stem}")
  if(kind STREQUAL "compile" AND stem
     AND CMAKE_CXX_FLAGS MATCHES "(^| )-[fm](no-)?${stem}")
    message(STATUS "${flags}: left to the ${stem} given in CMAKE_CXX_FLAGS")
    return()
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  string(MAKE_C_IDENTIFIER "candies_has_${kind}_${flags}" supported)
  if(kind STREQUAL "compile")
    check_cxx_compiler_flag("${flags}" ${supported})
  else()
    check_linker_flag(CXX "${flags}" ${supported})
  endif()
  if(${supported})
    cmake_language(CALL target_${kind}_options ${target} PRIVATE ${flags})
  else()
    candies_without("${flags}")
  endif()
endfunction()

function(candies_harden target)
  # MSVC's own defaults already give the program a stack cookie (/GS), a new
  # address in every run and a stack that is not executable (/DYNAMICBASE,
  # /HIGHENTROPYVA, /NXCOMPAT); nothing below is a flag it knows.
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang|AppleClang)$")
    return()
  endif()
  # A WebAssembly module is one static module whose code and return
  # addresses lie outside the memory the program can write, and whose
  # runtime checks every access to that memory: its sandbox gives what
  # canaries, RELRO, a stack that is not executable and PIE give elsewhere
  # (and wasi-libc has no stack protector to link). wasm-ld leaves out
  # unused code by itself.
  if(CMAKE_SYSTEM_NAME STREQUAL "WASI")
    return()
  endif()

  # A canary between a function's arrays and its return address, checked
  # before it returns (libc++'s inline code has such arrays). MinGW's
  # protector lives in libssp, which only a link told of it brings in.
  candies_add_flags(${target} compile -fstack-protector-strong)
  if(WIN32 AND candies_has_compile__fstack_protector_strong)
    target_link_options(${target} PRIVATE -fstack-protector-strong)
  endif()
  # One section per function and object, so that the linker can drop those
  # nobody uses (--gc-sections, below).
  candies_add_flags(${target} compile "-ffunction-sections -fdata-sections")
  # Each architecture's own protection of indirect branches and returns:
  # marks for Intel CET, and arm64's branch target identification and
  # pointer authentication.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$"
     AND NOT WIN32)
    candies_add_flags(${target} compile -fcf-protection)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
    candies_add_flags(${target} compile -mbranch-protection=standard)
  endif()
  # Calls into the C library with a size the compiler can see are checked at
  # run time. This needs optimisation, so an unoptimised build goes without
  # it rather than with a warning; a _FORTIFY_SOURCE the compiler sets by
  # default is replaced, but one the packager gives in CXXFLAGS (Debian's
  # dpkg-buildflags, Fedora's redhat-rpm-config) is theirs to choose.
  if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
    target_compile_options(${target} PRIVATE
      "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3>")
  endif()
  # Bounds and null checks in libc++'s own templates, under the name its
  # version knows.
  if(CANDIES_LIBCXX)
    set(CMAKE_REQUIRED_FLAGS -stdlib=libc++)
    check_cxx_source_compiles([[
      #include <ciso646>
      #if _LIBCPP_VERSION < 180000
      #error
      #endif
      int main() {}]] candies_libcxx_has_hardening_modes)
    check_cxx_source_compiles([[
      #include <ciso646>
      #if _LIBCPP_VERSION < 150000
      #error
      #endif
      int main() {}]] candies_libcxx_has_enable_assertions)
    if(candies_libcxx_has_hardening_modes)
      target_compile_definitions(${target} PRIVATE
        _LIBCPP_HARDENING_MODE=_LIBCPP_HARDENING_MODE_FAST)
    elseif(candies_libcxx_has_enable_assertions)
      target_compile_definitions(${target} PRIVATE _LIBCPP_ENABLE_ASSERTIONS=1)
    else()
      target_compile_definitions(${target} PRIVATE _LIBCPP_DEBUG=0)
    endif()
  endif()

  if(NOT APPLE)
    # Less code and data to load and relocate.
    candies_add_flags(${target} link LINKER:--gc-sections)
  endif()
  if(NOT APPLE AND NOT WIN32)
    # Every symbol is bound at start-up, so with the RELRO that the linker
    # gives by default no writable table of addresses is left (full RELRO).
    candies_add_flags(${target} link LINKER:-z,now)
  endif()

  # A position-independent program is loaded at a new address in every run
  # (ASLR), so an attacker cannot know where its code is. A run is a few
  # microseconds of work, so loading and relocating the shared C++ library
  # would be most of its cost: a static program starts with none. A Windows
  # program relocates itself wherever it is loaded, and -static there only
  # leaves out the DLLs of the compiler's own libraries.
  if(CANDIES_STATIC AND WIN32)
    candies_add_flags(${target} link -static)
  elseif(CANDIES_STATIC)
    check_linker_flag(CXX -static-pie candies_has_static_pie)
    if(candies_has_static_pie)
      # Compiled as position-independent code; -static-pie links it itself,
      # so check_pie_supported is not asked to add -pie to the link, which
      # would make it dynamic.
      set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
      target_link_options(${target} PRIVATE -static-pie)
      # A static PIE relocates its own addresses at every start; packed, the
      # relocations take a fraction of the time to apply. Not hardening, so
      # a linker that cannot pack them for this target (it only warns) goes
      # without. Only here: a dynamic program packed so needs a C library
      # that reads packed relocations (GLIBC_ABI_DT_RELR, glibc 2.36), which
      # no Depends that dpkg-shlibdeps computes from the symbols says.
      check_linker_flag(CXX LINKER:--fatal-warnings,-z,pack-relative-relocs
                        candies_packs_relocations)
      if(candies_packs_relocations)
        target_link_options(${target} PRIVATE LINKER:-z,pack-relative-relocs)
      endif()
    else()
      candies_without("a static PIE")
      candies_add_flags(${target} link -static)
    endif()
  elseif(NOT WIN32)
    check_pie_supported(LANGUAGES CXX)
    if(CMAKE_CXX_LINK_PIE_SUPPORTED)
      set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    else()
      candies_without("position independence")
    endif()
  endif()
endfunction()

# candies_harden(TARGET): builds the program the way distributions build their
# own tools, and keeps its start-up short. Each flag is checked first; one the
# toolchain does not take is left out with a warning, so that the program still
# builds, unless CANDIES_REQUIRE_HARDENING is on (as in every preset), where
# the configure fails instead: there a lost flag is a regression, not a
# platform. Sets CANDIES_LINKAGE to what was built: static-pie, static,
# dynamic-pie or dynamic.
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

# candies_add_flags(TARGET compile|link FLAG...)
function(candies_add_flags target kind)
  foreach(flag IN LISTS ARGN)
    # A choice the packager made in CXXFLAGS about the same protection
    # (-fstack-protector-all, -fno-stack-clash-protection, -fcf-protection=
    # return, ...) is theirs: the target's own flags would come after it on
    # the command line and win.
    string(REGEX REPLACE "^-f" "" stem "${flag}")
    string(REGEX REPLACE "-(strong|all|explicit)$" "" stem "${stem}")
    if(kind STREQUAL "compile" AND CMAKE_CXX_FLAGS MATCHES "(^| )-f(no-)?${stem}")
      message(STATUS "${flag}: left to the -f${stem} given in CMAKE_CXX_FLAGS")
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "candies_has_${kind}_${flag}" supported)
    if(kind STREQUAL "compile")
      check_cxx_compiler_flag("${flag}" ${supported})
    else()
      check_linker_flag(CXX "${flag}" ${supported})
    endif()
    if(${supported})
      cmake_language(CALL target_${kind}_options ${target} PRIVATE "${flag}")
    else()
      candies_without("${flag}")
    endif()
  endforeach()
endfunction()

function(candies_harden target)
  # MSVC's own defaults already give the program a stack cookie (/GS), a new
  # address in every run and a stack that is not executable (/DYNAMICBASE,
  # /HIGHENTROPYVA, /NXCOMPAT); nothing below is a flag it knows.
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang|AppleClang)$")
    set(CANDIES_LINKAGE dynamic PARENT_SCOPE)
    return()
  endif()

  candies_add_flags(${target} compile
    # A canary between a function's arrays and its return address, checked
    # before it returns.
    -fstack-protector-strong
    # One section per function and object, so that the linker can drop those
    # nobody uses (below).
    -ffunction-sections -fdata-sections)
  if(NOT WIN32)
    candies_add_flags(${target} compile
      # Stack growth touches every page, so it cannot jump over the guard page
      # into another mapping. (Windows probes its stack by itself.)
      -fstack-clash-protection
      # Marks the code for Intel CET: indirect branches only to marked
      # targets, returns checked against a shadow stack. The linker turns CET
      # on for the whole program only if every object linked in is marked as
      # well.
      -fcf-protection)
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
  # Bounds and null checks in the C++ library's own templates: libstdc++'s,
  # and libc++'s under the name its version knows.
  target_compile_definitions(${target} PRIVATE _GLIBCXX_ASSERTIONS)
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

  if(WIN32)
    candies_add_flags(${target} link
      # A new address in every run, anywhere in the 64-bit space (ASLR), and
      # data that is never executable (NX).
      LINKER:--dynamicbase LINKER:--high-entropy-va LINKER:--nxcompat
      # Less code and data to load.
      LINKER:--gc-sections)
    candies_add_flags(${target} link
      # MinGW's stack protector lives in libssp, which only a link that is
      # told of the protector brings in.
      -fstack-protector-strong)
  elseif(NOT APPLE)
    candies_add_flags(${target} link
      # Relocated data is made read-only before main, and every symbol is
      # bound at start-up, so no writable table of addresses is left (full
      # RELRO).
      LINKER:-z,relro LINKER:-z,now
      # The stack is never executable.
      LINKER:-z,noexecstack
      # Less code and data to load and relocate.
      LINKER:--gc-sections)
  endif()

  # A position-independent program is loaded at a new address in every run
  # (ASLR), so an attacker cannot know where its code is. A run is a few
  # microseconds of work, so loading and relocating the shared C++ library
  # would be most of its cost: a static program starts with none. Each way is
  # tried in turn, from the best.
  set(linkage dynamic)
  if(CANDIES_STATIC)
    check_linker_flag(CXX -static candies_has_static)
    # A Windows program relocates itself wherever it is loaded, and -static
    # only leaves out the DLLs of the compiler's own libraries; MinGW takes
    # -static-pie but links dynamically with it.
    if(NOT WIN32)
      check_linker_flag(CXX -static-pie candies_has_static_pie)
    endif()
    if(candies_has_static_pie)
      # Compiled as position-independent code; -static-pie links it itself,
      # so check_pie_supported is not asked to add -pie to the link, which
      # would make it dynamic.
      set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
      target_link_options(${target} PRIVATE -static-pie)
      set(linkage static-pie)
      # A static PIE relocates its own addresses at every start; packed, the
      # relocations take a fraction of the time to apply. Only here: a
      # dynamic program packed so needs a C library that reads packed
      # relocations (GLIBC_ABI_DT_RELR, glibc 2.36), which no Depends that
      # dpkg-shlibdeps computes from the symbols says.
      candies_add_flags(${target} link LINKER:-z,pack-relative-relocs)
    elseif(candies_has_static)
      if(NOT WIN32)
        candies_without("a static PIE: it is linked at a fixed address")
      endif()
      target_link_options(${target} PRIVATE -static)
      set(linkage static)
    else()
      candies_without("static linking: it is linked dynamically")
    endif()
  endif()
  if(linkage STREQUAL "dynamic")
    check_pie_supported(LANGUAGES CXX)
    set(CMAKE_CXX_LINK_PIE_SUPPORTED ${CMAKE_CXX_LINK_PIE_SUPPORTED} PARENT_SCOPE)
    if(CMAKE_CXX_LINK_PIE_SUPPORTED)
      set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
      set(linkage dynamic-pie)
    else()
      candies_without("position independence: it is loaded at a fixed address")
    endif()
  endif()
  set(CANDIES_LINKAGE ${linkage} PARENT_SCOPE)
endfunction()

# WASI, the WebAssembly System Interface, as a platform that CMake 3.25 does
# not know yet: its programs are .wasm modules, linked statically by wasm-ld.
set(CMAKE_EXECUTABLE_SUFFIX .wasm)
set(CMAKE_CXX_OUTPUT_EXTENSION .o)
set_property(GLOBAL PROPERTY TARGET_SUPPORTS_SHARED_LIBS FALSE)

# The fuzz build: 32-bit Linux like the main build, compiled by clang so that
# libFuzzer can drive it. The sanitizers come from CADRELUNE_SANITIZE, the
# fuzzer's coverage instrumentation from fuzz/CMakeLists.txt.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/linux-i386.cmake)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)

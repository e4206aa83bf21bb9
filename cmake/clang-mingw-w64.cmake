# Cross-compiling the Windows program on Linux with clang and lld, on the same MinGW-w64 headers
# and libraries as the GCC build (cmake/mingw-w64.cmake). clang does not find the posix MinGW
# GCC's C++ library by itself, so it is pointed at that GCC's folder: libstdc++'s headers, and
# libstdc++, libgcc and libgcc_eh for the link. winpthread comes in through -pthread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_CXX_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_SYSROOT /usr/x86_64-w64-mingw32)

file(GLOB quen_mingw_gcc_dirs /usr/lib/gcc/x86_64-w64-mingw32/*-posix)
list(SORT quen_mingw_gcc_dirs COMPARE NATURAL ORDER DESCENDING)
list(GET quen_mingw_gcc_dirs 0 QUEN_MINGW_GCC_DIR)
if(NOT IS_DIRECTORY "${QUEN_MINGW_GCC_DIR}/include/c++")
    message(FATAL_ERROR "no posix MinGW-w64 GCC under /usr/lib/gcc/x86_64-w64-mingw32: install g++-mingw-w64-x86-64-posix")
endif()
set(CMAKE_CXX_FLAGS_INIT "-nostdinc++ -isystem ${QUEN_MINGW_GCC_DIR}/include/c++ -isystem ${QUEN_MINGW_GCC_DIR}/include/c++/x86_64-w64-mingw32 -isystem ${QUEN_MINGW_GCC_DIR}/include/c++/backward")
# The C++ flags reach the link too, where -nostdinc++ means nothing.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -L${QUEN_MINGW_GCC_DIR} -pthread -Wno-unused-command-line-argument")

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)

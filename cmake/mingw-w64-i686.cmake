# Cross build for 32-bit Windows with Debian's MinGW-w64 toolchain
# (g++-mingw-w64-i686).  The posix thread-model variant is preferred: its C++
# runtime has std::thread and std::mutex; the build links that runtime and
# winpthread statically, so the DLLs import only system DLLs.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(YB62_MINGW_PREFIX i686-w64-mingw32)
find_program(YB62_MINGW_CXX NAMES ${YB62_MINGW_PREFIX}-g++-posix ${YB62_MINGW_PREFIX}-g++ REQUIRED)
find_program(YB62_MINGW_CC NAMES ${YB62_MINGW_PREFIX}-gcc-posix ${YB62_MINGW_PREFIX}-gcc REQUIRED)
set(CMAKE_CXX_COMPILER ${YB62_MINGW_CXX})
set(CMAKE_C_COMPILER ${YB62_MINGW_CC})
set(CMAKE_RC_COMPILER ${YB62_MINGW_PREFIX}-windres)
set(CMAKE_DLLTOOL ${YB62_MINGW_PREFIX}-dlltool)
set(YB62_MINGW_OBJDUMP ${YB62_MINGW_PREFIX}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${YB62_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here run under wine.
find_program(YB62_WINE NAMES wine)
if(YB62_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${YB62_WINE})
endif()

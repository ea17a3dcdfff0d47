# Cross build for 32-bit Windows with Debian's MinGW-w64 compiler in its posix thread
# variant (the win32 variant of GCC 12 has no std::thread or std::mutex). Programs and
# libraries are linked statically, so that they import only system DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(PLIXO_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${PLIXO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PLIXO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PLIXO_MINGW_TRIPLET}-windres)

# Only the cross compiler's own folder: /usr/include would bring glibc's headers.
set(CMAKE_FIND_ROOT_PATH /usr/${PLIXO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

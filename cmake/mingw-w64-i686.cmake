# Cross build for 32-bit Windows with Debian's mingw-w64 (packages g++-mingw-w64-i686 and
# binutils-mingw-w64-i686). The platform's own headers and import libraries come with the compiler.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(QUORLEN_MINGW_TRIPLE i686-w64-mingw32)

# The win32 thread model needs no pthread DLL; the plain name is Debian's alternative for it.
find_program(CMAKE_CXX_COMPILER NAMES ${QUORLEN_MINGW_TRIPLE}-g++-win32 ${QUORLEN_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${QUORLEN_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUORLEN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Doubles in SSE2 registers, as on x86-64: the x87 stack would keep intermediate results in 80 bits,
# and the model's sums would then round differently from the Linux build.
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

# The C++ runtime and the compiler's support library go into the module itself, so that a host
# needs nothing beside the DLL but the system's own kernel32 and C runtime.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

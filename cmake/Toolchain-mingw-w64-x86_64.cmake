# Cross build for 64-bit Windows on Debian with mingw-w64 (scripts/build-windows):
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/Toolchain-mingw-w64-x86_64.cmake
#
# The posix flavour of the compiler: its C++ library has std::thread,
# std::mutex and std::jthread, which the core runs on; the win32 flavour has none.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_prefix x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_prefix}-windres)

# Headers and libraries of the target (odbc32, ws2_32, comctl32) come from
# the mingw-w64 tree only; programs run at build time (cmake itself) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything linked in, the compiler's own libraries too (libstdc++,
# libgcc, winpthread): the programs are single files that run on any
# Windows, and under Wine a missing DLL ends a program with no word at all.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# CMake turns a library it finds as a file (odbc32's libodbc32.a) into
# "-Wl,-Bstatic -lodbc32 -Wl,-Bdynamic", and the switch back would let the
# compiler's own libraries behind it come as DLLs after all: the link line
# starts and ends static.
set(CMAKE_LINK_SEARCH_START_STATIC ON)
set(CMAKE_LINK_SEARCH_END_STATIC ON)

# GCC 12 at -O2 warns that std::string's own inlined copies overlap, where
# one string is put in front of another ("\"" + name): a false alarm from
# inside libstdc++ (GCC bug 105329), which the build's warnings-as-errors
# would turn into a failure.
#
# The semaphores of the C++ library as Windows' own, not its atomic waits:
# without a futex, GCC 12's atomic wait can miss a wake-up that comes as it
# goes to sleep (GCC bug 106183) and then sleeps for ever. A stop callback's
# destructor waits that way for a callback running on another thread, so a
# "Stop and undo?" that came as the run's call ended could leave the run
# stuck and the window open (tests/windows/programs/StopRace.cpp).
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict -D_GLIBCXX_USE_POSIX_SEMAPHORE=1")

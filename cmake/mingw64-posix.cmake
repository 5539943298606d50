# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers.
#
# The posix thread flavour is named explicitly: the win32 flavour has no std::thread, std::mutex
# or std::condition_variable, and installing it takes over the unsuffixed compiler names.
# Libraries come from the MinGW sysroot and from the prefix scripts/windows-deps fills
# (FSN_WINDOWS_DEPS, by default build-win-deps/ at the top of the tree). Programs and DLLs are
# linked statically, so they import nothing but Windows' own DLLs; tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT FSN_WINDOWS_DEPS)
  if(DEFINED ENV{FSN_WINDOWS_DEPS})
    set(FSN_WINDOWS_DEPS "$ENV{FSN_WINDOWS_DEPS}")
  else()
    get_filename_component(FSN_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build-win-deps" ABSOLUTE)
  endif()
endif()
set(FSN_WINDOWS_DEPS "${FSN_WINDOWS_DEPS}" CACHE PATH "Prefix of the Windows dependencies (scripts/windows-deps)")
# try_compile projects read this file again; they need the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES FSN_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${FSN_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${FSN_WINDOWS_DEPS}/lib/pkgconfig:/usr/x86_64-w64-mingw32/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# zlib from the sysroot as a static library (libz.dll.a would need zlib1.dll at run time).
set(ZLIB_USE_STATIC_LIBS ON)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Windows programs run under Wine: test discovery at build time and every test in ctest.
get_filename_component(FSN_WINE_RUN "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${FSN_WINE_RUN}")

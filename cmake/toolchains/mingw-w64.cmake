# Cross-builds the Windows product on Debian with mingw-w64: the posix thread model
# (std::thread and its kin), the runtime linked statically (the exe needs no DLL beyond
# the system's), the Unicode API and Windows 10 as the API level. Two flags are set per
# target by the project instead, because CMake's own compiler checks build programs
# with main(): -municode (wWinMain / wmain entry points) and the GUI subsystem
# (WIN32_EXECUTABLE; test programs stay console programs so that their output reaches
# the test runner).
#
# The third-party libraries and the WebView2 SDK come from scripts/windows/prepare, which
# writes windows-deps.cmake into its cache folder: $KESTAV_WIN_CACHE, else
# $XDG_CACHE_HOME/kestav-win, else ~/.cache/kestav-win.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(DEFINED ENV{KESTAV_WIN_CACHE})
  set(KESTAV_WIN_CACHE "$ENV{KESTAV_WIN_CACHE}")
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(KESTAV_WIN_CACHE "$ENV{XDG_CACHE_HOME}/kestav-win")
else()
  set(KESTAV_WIN_CACHE "$ENV{HOME}/.cache/kestav-win")
endif()
if(NOT EXISTS "${KESTAV_WIN_CACHE}/windows-deps.cmake")
  message(FATAL_ERROR "${KESTAV_WIN_CACHE}/windows-deps.cmake is missing: run scripts/windows/prepare first")
endif()
include("${KESTAV_WIN_CACHE}/windows-deps.cmake")

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${KESTAV_WIN_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees the prepared libraries only, with their private dependencies (they are static).
set(pkgconfig_dirs "")
foreach(prefix IN LISTS KESTAV_WIN_PREFIXES)
  list(APPEND pkgconfig_dirs "${prefix}/lib/pkgconfig")
endforeach()
string(REPLACE ";" ":" pkgconfig_dirs "${pkgconfig_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${pkgconfig_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
set(PKG_CONFIG_ARGN "--static" CACHE STRING "Arguments to supply to pkg-config")
# Debian's zlib for mingw, linked statically wherever a library asks for it.
set(ZLIB_LIBRARY /usr/x86_64-w64-mingw32/lib/libz.a CACHE FILEPATH "")
set(ZLIB_INCLUDE_DIR /usr/x86_64-w64-mingw32/include CACHE PATH "")

# The prepared libraries are static: their headers must not declare DLL imports.
set(static_libraries "-DSODIUM_STATIC -DPCRE2_STATIC -DZIP_STATIC -DCURL_STATICLIB")
set(CMAKE_C_FLAGS_INIT "-DUNICODE -D_UNICODE -D_WIN32_WINNT=0x0A00 ${static_libraries}")
set(CMAKE_CXX_FLAGS_INIT "-DUNICODE -D_UNICODE -D_WIN32_WINNT=0x0A00 ${static_libraries}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Cross-builds the Windows product on Debian with mingw-w64: the compiler and target of
# mingw-w64-base.cmake, plus the runtime linked statically (the exe needs no DLL beyond
# the system's), the Unicode API and the prepared libraries. Two flags are set per
# target by the project instead, because CMake's own compiler checks build programs
# with main(): -municode (wWinMain / wmain entry points) and the GUI subsystem
# (WIN32_EXECUTABLE; test programs stay console programs so that their output reaches
# the test runner).
#
# The third-party libraries and the WebView2 SDK come from scripts/windows/prepare, which
# writes windows-deps.cmake into its cache folder: $KESTAV_WIN_CACHE, else
# $XDG_CACHE_HOME/kestav-win, else ~/.cache/kestav-win.

include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64-base.cmake")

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

list(APPEND CMAKE_FIND_ROOT_PATH ${KESTAV_WIN_PREFIXES})

# pkg-config sees the prepared libraries only, with their private dependencies (they are static).
set(pkgconfig_dirs "")
foreach(prefix IN LISTS KESTAV_WIN_PREFIXES)
  list(APPEND pkgconfig_dirs "${prefix}/lib/pkgconfig")
endforeach()
string(REPLACE ";" ":" pkgconfig_dirs "${pkgconfig_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${pkgconfig_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
set(PKG_CONFIG_ARGN "--static" CACHE STRING "Arguments to supply to pkg-config")

# The prepared libraries are static: their headers must not declare DLL imports.
set(static_libraries "-DSODIUM_STATIC -DPCRE2_STATIC -DZIP_STATIC -DCURL_STATICLIB")
set(CMAKE_C_FLAGS_INIT "-DUNICODE -D_UNICODE ${CMAKE_C_FLAGS_INIT} ${static_libraries}")
set(CMAKE_CXX_FLAGS_INIT "-DUNICODE -D_UNICODE ${CMAKE_CXX_FLAGS_INIT} ${static_libraries}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

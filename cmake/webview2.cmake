# The WebView2 SDK for the Win32 backend: its headers only. The loader DLL is loaded
# at run time and installed beside the executable. The SDK package is restored
# outside the source tree (scripts/windows/prepare) and named by KESTAV_WEBVIEW2_SDK.

set(KESTAV_WEBVIEW2_SDK "" CACHE PATH "WebView2 SDK: the package folder or its build/native folder")
set(native "${KESTAV_WEBVIEW2_SDK}")
if(NOT EXISTS "${native}/include/WebView2.h")
  set(native "${KESTAV_WEBVIEW2_SDK}/build/native")
endif()
if(NOT EXISTS "${native}/include/WebView2.h")
  message(FATAL_ERROR "KESTAV_WEBVIEW2_SDK must name the folder of the Microsoft.Web.WebView2 package")
endif()

# The engine version the SDK targets, which the loader matches installed runtimes against.
file(STRINGS "${native}/include/WebView2EnvironmentOptions.h" target_line
     REGEX "#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION")
string(REGEX MATCH "L\"[0-9.]+\"" KESTAV_WEBVIEW2_TARGET_VERSION "${target_line}")
if(NOT KESTAV_WEBVIEW2_TARGET_VERSION)
  message(FATAL_ERROR "no target version in the WebView2 SDK's WebView2EnvironmentOptions.h")
endif()

add_library(kestav_webview2 INTERFACE)
add_library(kestav::webview2 ALIAS kestav_webview2)
target_include_directories(kestav_webview2 SYSTEM INTERFACE "${native}/include")
if(MINGW)
  # The SDK includes "EventToken.h"; MinGW ships the header as <eventtoken.h>, and
  # file names are case-sensitive on the build machine.
  set(shim "${CMAKE_BINARY_DIR}/webview2-shim")
  file(CONFIGURE OUTPUT "${shim}/EventToken.h" CONTENT "#pragma once\n#include <eventtoken.h>\n")
  target_include_directories(kestav_webview2 SYSTEM INTERFACE "${shim}")
endif()
target_compile_definitions(kestav_webview2 INTERFACE "KESTAV_WEBVIEW2_TARGET_VERSION=${KESTAV_WEBVIEW2_TARGET_VERSION}")
# Installed beside the shell (cmake/packaging.cmake); another one may be named instead.
set(KESTAV_WEBVIEW2_LOADER "${native}/x64/WebView2Loader.dll" CACHE FILEPATH
    "WebView2Loader.dll installed beside the shell (default: the SDK's build/native/x64 one)")

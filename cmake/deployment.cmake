# The deployment settings (app origin, updater public key, whether update offers must
# carry a signed version statement) and the release's version are compiled into a small
# object library, so one build can link the product and test variants of the shell.
# The version is the CMake project's: the one place it is written. The values form one
# record in the program, which kestav-release reads back (src/settings/deployment.hpp).
#
# kestav_deployment(<target> ORIGIN <url> PUBKEY <base64> [VERSION <semver>]
#                   [REQUIRE_SIGNED_VERSION <bool>])

function(kestav_deployment target)
  cmake_parse_arguments(ARG "" "ORIGIN;PUBKEY;VERSION;REQUIRE_SIGNED_VERSION" "" ${ARGN})
  if(NOT ARG_VERSION)
    set(ARG_VERSION "${PROJECT_VERSION}")
  endif()
  foreach(value IN ITEMS "${ARG_ORIGIN}" "${ARG_PUBKEY}" "${ARG_VERSION}")
    if(value MATCHES "[\"\\\\\n]")
      message(FATAL_ERROR "deployment value for ${target} must not contain quotes, backslashes or line breaks")
    endif()
  endforeach()
  set(KESTAV_DEPLOY_ORIGIN "${ARG_ORIGIN}")
  set(KESTAV_DEPLOY_PUBKEY "${ARG_PUBKEY}")
  set(KESTAV_DEPLOY_VERSION "${ARG_VERSION}")
  if(ARG_REQUIRE_SIGNED_VERSION)
    set(KESTAV_DEPLOY_REQUIRE_SIGNED_VERSION "yes")
  else()
    set(KESTAV_DEPLOY_REQUIRE_SIGNED_VERSION "no")
  endif()
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp")
  configure_file("${PROJECT_SOURCE_DIR}/src/settings/deployment.cpp.in" "${out}" @ONLY)
  add_library(${target} OBJECT "${out}")
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/src")
endfunction()

# Packages of the product: on Debian a .deb made by CPack from the install rules
# (`cpack --config <build>/CPackConfig.cmake` in a configured and built tree); for
# Windows an MSI built by wixl with the Windows build (cmake/msi.cmake), the target
# `kestav-admin-msi`: <build>/kestav-admin-<version>-x64.msi.

set(KESTAV_PACKAGE_MAINTAINER "KESTAV <packaging@kestav.invalid>" CACHE STRING "Maintainer named in the packages")

set(CPACK_PACKAGE_NAME "kestav-admin")
set(CPACK_PACKAGE_VENDOR "KESTAV")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "KESTAV管理端: desktop shell for the KESTAV administration console")
# Lines of at most 80 characters: dpkg shows the description as it is written.
set(CPACK_PACKAGE_DESCRIPTION
    "A native window around the KESTAV web administration console, with a page\nbridge, external link opening and signed self-update. Also carries\nkestav-release, the tool that publishes updates.")
set(CPACK_PACKAGE_CONTACT "${KESTAV_PACKAGE_MAINTAINER}")
# A sanitized build's package (made only by its tests) keeps its symbols: the leak check's
# suppressions name a function of the shell's own (tests/sanitizers/lsan.supp).
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*address")
  set(CPACK_STRIP_FILES OFF)
else()
  set(CPACK_STRIP_FILES ON)
endif()

if(WIN32)
  # The shell loads the WebView2 loader at run time from its own folder
  # (KESTAV_WEBVIEW2_LOADER: cmake/webview2.cmake).
  if(KESTAV_WEBVIEW2_LOADER)
    install(FILES "${KESTAV_WEBVIEW2_LOADER}" DESTINATION bin)
  else()
    message(WARNING "KESTAV_WEBVIEW2_LOADER is not set: the installed shell will find no WebView2 loader")
  endif()

  # Fixed for the life of the product: it makes a newer MSI replace the installed one,
  # which is what an update through Windows Installer relies on.
  set(KESTAV_UPGRADE_CODE "6E0B6A43-5C2D-4F0B-9E41-2B8C7D3A9F15")
  include(cmake/msi.cmake)
  if(KESTAV_WIXL AND KESTAV_MSIBUILD AND KESTAV_WEBVIEW2_LOADER)
    kestav_add_msi(kestav-admin-msi ALL SHELL kestav-admin LOADER "${KESTAV_WEBVIEW2_LOADER}"
                   OUTPUT "${PROJECT_BINARY_DIR}/kestav-admin-${PROJECT_VERSION}-x64.msi")
  else()
    message(STATUS "wixl or msibuild not found (scripts/bootstrap installs them): no MSI is built")
  endif()
else()
  set(CPACK_GENERATOR "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION "web")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KESTAV_PACKAGE_MAINTAINER}")
  # Libraries are found by dpkg-shlibdeps from what the programs link (libzip among them:
  # kestav-release links it). Named here, each once, are those needed at run time without
  # being linked: WebKit aborts at start without Mesa's drivers; libcurl is loaded on the
  # first update request (the updater refuses one older than 7.85.0: kMinimumCurlVersion in
  # src/update/curl_library.hpp); HTTPS checks use the system's certificates; and the
  # product's name is Chinese, which shows as boxes without a CJK font. README.md lists the
  # whole field; tests/package checks that list against the package.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libgl1-mesa-dri, libcurl4 (>= 7.85.0), ca-certificates, fonts-noto-cjk | fonts-wqy-microhei")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "minisign, osslsigncode, msitools, libimage-exiftool-perl")

  # What Debian asks of every package besides its programs: the copyright file, the
  # changelog (one entry, for this version, dated when the build was configured or at
  # SOURCE_DATE_EPOCH), and the lintian overrides, each with its reason.
  set(KESTAV_DEB_VERSION "${PROJECT_VERSION}")
  string(TIMESTAMP KESTAV_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(deb_files "${PROJECT_BINARY_DIR}/deb")
  configure_file(src/resources/deb/copyright.in "${deb_files}/copyright" @ONLY)
  configure_file(src/resources/deb/changelog.in "${deb_files}/changelog" @ONLY)
  find_program(KESTAV_GZIP gzip REQUIRED)
  execute_process(COMMAND "${KESTAV_GZIP}" -9 -n -c "${deb_files}/changelog" OUTPUT_FILE "${deb_files}/changelog.gz"
                  COMMAND_ERROR_IS_FATAL ANY)
  install(FILES "${deb_files}/copyright" "${deb_files}/changelog.gz" DESTINATION share/doc/kestav-admin)
  install(FILES src/resources/deb/lintian-overrides DESTINATION share/lintian/overrides RENAME kestav-admin)
  include(CPack)

  # kestav_deb_variant(<config> SHELL <executable> VERSION <version>): a CPack
  # configuration for this same package with another build of the shell in it, at
  # another version (the tests' builds, with their loopback origin and test key):
  # `cpack --config <config>`. The shell replaces the product's (stripped where the
  # product's is) before dpkg-shlibdeps and the checksums see it.
  function(kestav_deb_variant config)
    cmake_parse_arguments(ARG "" "SHELL;VERSION" "" ${ARGN})
    file(GENERATE OUTPUT "${config}" CONTENT "include(\"${PROJECT_BINARY_DIR}/CPackConfig.cmake\")
set(CPACK_PACKAGE_VERSION \"${ARG_VERSION}\")
set(KESTAV_VARIANT_SHELL \"${ARG_SHELL}\")
set(KESTAV_VARIANT_STRIP \"${CMAKE_STRIP}\")
set(CPACK_PRE_BUILD_SCRIPTS \"${PROJECT_SOURCE_DIR}/cmake/deb_variant_shell.cmake\")
")
  endfunction()
endif()

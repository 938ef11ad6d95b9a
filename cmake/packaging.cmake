# Packages of the product, made by CPack from the install rules: a .deb on Debian and
# an MSI (WiX) on Windows. `cpack --config <build>/CPackConfig.cmake` in a configured
# and built tree.

set(KESTAV_PACKAGE_MAINTAINER "KESTAV <packaging@kestav.invalid>" CACHE STRING "Maintainer named in the packages")

set(CPACK_PACKAGE_NAME "kestav-admin")
set(CPACK_PACKAGE_VENDOR "KESTAV")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "KESTAV管理端: desktop shell for the KESTAV administration console")
set(CPACK_PACKAGE_DESCRIPTION
    "A native window around the KESTAV web administration console, with a page bridge, external link opening and signed self-update. Also carries kestav-release, the tool that publishes updates.")
set(CPACK_PACKAGE_CONTACT "${KESTAV_PACKAGE_MAINTAINER}")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # The shell loads the WebView2 loader at run time from its own folder
  # (KESTAV_WEBVIEW2_LOADER: cmake/webview2.cmake).
  if(KESTAV_WEBVIEW2_LOADER)
    install(FILES "${KESTAV_WEBVIEW2_LOADER}" DESTINATION bin)
  else()
    message(WARNING "KESTAV_WEBVIEW2_LOADER is not set: the installed shell will find no WebView2 loader")
  endif()

  set(CPACK_GENERATOR "WIX")
  # Fixed for the life of the product: it makes a newer MSI replace the installed one,
  # which is what an update through Windows Installer relies on.
  set(CPACK_WIX_UPGRADE_GUID "6E0B6A43-5C2D-4F0B-9E41-2B8C7D3A9F15")
  set(CPACK_PACKAGE_INSTALL_DIRECTORY "KESTAV Admin")
  set(CPACK_PACKAGE_EXECUTABLES "kestav-admin" "KESTAV管理端")
  get_property(icon_dir GLOBAL PROPERTY KESTAV_ICON_DIR)
  set(CPACK_WIX_PRODUCT_ICON "${icon_dir}/kestav-admin.ico")
else()
  set(CPACK_GENERATOR "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION "web")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KESTAV_PACKAGE_MAINTAINER}")
  # Libraries are found by dpkg-shlibdeps; these are needed at run time without being
  # linked: WebKit aborts at start without Mesa's drivers, libcurl is loaded on the first
  # update request, and HTTPS checks use the system's certificates. The updater refuses a
  # libcurl older than 7.85.0 (kMinimumCurlVersion in src/update/curl_library.hpp).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1-mesa-dri, libcurl4 (>= 7.85.0), ca-certificates")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "minisign")
endif()

include(CPack)
